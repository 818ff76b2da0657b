/*
 * Plays networked matches between real processes and checks that both sides saw the same game. A
 * host is started in the background and its output file is polled for the port and match code; the
 * joiner then runs to its end, reaching the host directly, through a relay or through a server.
 * Exit status, messages, recording and state of both sides are collected into MatchSide, which
 * expect_one_match compares and replays. Script builders supply the keys. Files are named after
 * each side, so both can share one temporary directory.
 */
#include "support/netplay_match.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <regex>
#include <variant>

#include <gtest/gtest.h>

#include "session/script.h"

namespace klot::testing {

namespace {

// The port and code of "... on port P, match code C\n", once the line is whole.
std::optional<HostAddress> read_listening_line(const std::string& err) {
    const std::string port_mark = "on port ";
    const std::string code_mark = ", match code ";
    const std::size_t port_at = err.find(port_mark);
    // A search starting at npos finds nothing and gives npos again, so one missing mark carries
    // through the later searches and the check below catches it. The line break is required
    // because the file may be read while the line is still half written.
    const std::size_t code_at = err.find(code_mark, port_at);
    const std::size_t end = err.find('\n', code_at);
    if (port_at == std::string::npos || code_at == std::string::npos || end == std::string::npos) {
        return std::nullopt;
    }
    // "on port P, match code C", or through a server "on port P through S, match code C (...)"
    const std::size_t port_from = port_at + port_mark.size();
    const std::size_t port_end = err.find_first_not_of("0123456789", port_from);
    const std::size_t code_from = code_at + code_mark.size();
    // The code ends at a space or at the line break, whichever comes first. When no space follows,
    // find gives npos, the largest value, and min picks the line break.
    const std::size_t code_end = std::min(err.find(' ', code_from), end);
    return HostAddress{err.substr(port_from, port_end - port_from),
                       err.substr(code_from, code_end - code_from)};
}

} // namespace

// Polls for up to 10 seconds and returns nothing if the line never came whole, so callers must
// test the result before using it.
std::optional<HostAddress> wait_for_host(const std::string& err_path) {
    std::optional<HostAddress> address;
    eventually(
        [&] {
            address = read_listening_line(read_file(err_path));
            return address.has_value();
        },
        std::chrono::seconds(10));
    return address;
}

// Writes the side's script to disk first, since the program is given only its path. The recording
// and state paths are built from the same name that finish and join_and_finish use to read the
// files back, so the names must stay in step.
std::vector<std::string> side_arguments(const TemporaryDirectory& files, const MatchSide& side,
                                        const std::string& name) {
    const std::string script = files.path(name + ".script");
    write_file(script, side.script);
    std::vector<std::string> arguments{"--headless",
                                       "--script",
                                       script,
                                       "--record",
                                       files.path(name + ".rec"),
                                       "--state",
                                       files.path(name + ".json")};
    arguments.insert(arguments.end(), side.arguments.begin(), side.arguments.end());
    return arguments;
}

// The constructor returns only once the host has announced itself or the wait has run out, so
// address() is settled from then on. With a server given, --host takes no port.
HostProgram::HostProgram(const TemporaryDirectory& files, const MatchSide& side,
                         const std::string& name, const std::string& server)
    : name_(name), files_(files) {
    ProgramCall call;
    call.arguments = side_arguments(files, side, name);
    if (server.empty()) {
        call.arguments.insert(call.arguments.end(), {"--host", "0"});
    } else {
        call.arguments.insert(call.arguments.end(), {"--server", server, "--host"});
    }
    call.environment = side.environment;
    program_ = std::make_unique<BackgroundProgram>(KLOT_BINARY, call, files.path(name + ".out"),
                                                   files.path(name + ".err"));
    address_ = wait_for_host(files.path(name + ".err"));
}

void HostProgram::finish(MatchSide& side, int limit_seconds) {
    // The wait comes first: the recording and state are read after the program has had its time to
    // end, not while it may still be writing them.
    side.exit_status = program_->wait(limit_seconds);
    side.err = read_file(files_.path(name_ + ".err"));
    side.recording = read_file(files_.path(name_ + ".rec"));
    side.state = read_file(files_.path(name_ + ".json"));
}

// The caller owns the relay and must keep it alive for as long as the match uses the returned
// port.
std::string start_relay(const TemporaryDirectory& files, const std::string& port,
                        const LagLink& lag, std::unique_ptr<BackgroundProgram>& relay) {
    ProgramCall call;
    call.arguments = {port, std::to_string(lag.one_way_ms), std::to_string(lag.loss_percent)};
    relay = std::make_unique<BackgroundProgram>(KLOT_LAG_RELAY, call, files.path("relay.out"),
                                                files.path("relay.err"));
    std::string out;
    eventually(
        [&] {
            out = read_file(files.path("relay.out"));
            return out.find('\n') != std::string::npos;
        },
        std::chrono::seconds(10));
    // The relay announces its port on its first line: for "port 40123" the line break is at 10, so
    // 10 - 5 = 5 characters are taken from offset 5, giving "40123".
    return out.rfind("port ", 0) == 0 ? out.substr(5, out.find('\n') - 5) : port;
}

namespace {

// Plays the joiner's side with the way to the host given, then waits for the host.
void join_and_finish(const TemporaryDirectory& files, const std::vector<std::string>& way,
                     MatchSide& joiner, HostProgram& hosting, MatchSide& host, int limit_seconds) {
    ProgramCall call;
    call.arguments = side_arguments(files, joiner, "joiner");
    call.arguments.insert(call.arguments.end(), way.begin(), way.end());
    call.environment = joiner.environment;
    call.time_limit_seconds = limit_seconds;
    // Blocks until the joiner has ended, while the host keeps running in the background. The
    // host's wait below then gets a fresh limit_seconds of its own.
    const ProgramRun joined = run_program(KLOT_BINARY, call);
    joiner.exit_status = joined.exit_status;
    joiner.err = joined.err;
    joiner.recording = read_file(files.path("joiner.rec"));
    joiner.state = read_file(files.path("joiner.json"));
    hosting.finish(host, limit_seconds);
}

} // namespace

void play_match(MatchSide& host, MatchSide& joiner, int limit_seconds, std::optional<LagLink> lag) {
    // Declared first so that it is destroyed last: the relay and the host go away before the
    // directory that holds their output files.
    TemporaryDirectory files;
    HostProgram hosting(files, host, "host");
    if (!hosting.address()) {
        // On this early return nothing else in host or joiner is filled in, so the reason in
        // host.err is the only result.
        host.err = "the host printed no port";
        return;
    }
    std::unique_ptr<BackgroundProgram> relay;
    const std::string port =
        lag ? start_relay(files, hosting.address()->port, *lag, relay) : hosting.address()->port;
    join_and_finish(files, {"--join", "127.0.0.1:" + port, "--code", hosting.address()->code},
                    joiner, hosting, host, limit_seconds);
}

// The joiner needs no port here; the server and the match code are enough to find the host, so
// only the code of the address is used.
void play_match_through(const std::string& server, MatchSide& host, MatchSide& joiner,
                        int limit_seconds) {
    TemporaryDirectory files;
    HostProgram hosting(files, host, "host", server);
    if (!hosting.address()) {
        host.err = "the host printed no code: " + read_file(files.path("host.err"));
        return;
    }
    join_and_finish(files, {"--server", server, "--join", hosting.address()->code}, joiner, hosting,
                    host, limit_seconds);
}

// Returns after the server's first output line is complete or 10 seconds have passed; in the
// latter case both ports keep their initial values.
ServerProgram::ServerProgram(const TemporaryDirectory& files, std::vector<std::string> arguments)
    : files_(files) {
    ProgramCall call;
    call.arguments = {"--port", "0", "--ws-port", "0", "--bind", "127.0.0.1"};
    call.arguments.insert(call.arguments.end(), arguments.begin(), arguments.end());
    program_ = std::make_unique<BackgroundProgram>(KLOT_SERVER, call, files.path("server.out"),
                                                   files.path("server.err"));
    // "klot-server: listening on 127.0.0.1:PORT, WebSocket ws://127.0.0.1:PORT/"
    eventually(
        [&] {
            const std::string out = read_file(files.path("server.out"));
            const std::size_t end = out.find('\n');
            if (end == std::string::npos) {
                return false;
            }
            const std::string line = out.substr(0, end);
            // Takes the digits directly after a mark, or an empty string when the mark is missing.
            // The two marks differ in their opening words, so the plain port and the WebSocket
            // port are not mixed up even though both follow the same address.
            const auto number_after = [&line](const std::string& mark) {
                const std::size_t at = line.find(mark);
                if (at == std::string::npos) {
                    return std::string{};
                }
                const std::size_t from = at + mark.size();
                return line.substr(from, line.find_first_not_of("0123456789", from) - from);
            };
            port_ = number_after("listening on 127.0.0.1:");
            web_port_ = number_after("ws://127.0.0.1:");
            return true;
        },
        std::chrono::seconds(10));
}

// Asks the server to end, waits up to 10 seconds and only then reads the output, so that lines
// printed during shutdown are included.
std::string ServerProgram::stop() {
    program_->kill(SIGTERM);
    exit_status_ = program_->wait(10);
    return read_file(files_.path("server.out"));
}

// Alternates the two keys from frame to frame and adds a space at every 25th frame, ahead of that
// frame's other key. For "a", "b" and 2 frames the lines are "0 key space", "0 ahead a" and "1
// ahead b".
std::string key_every_frame(const std::string& first, const std::string& second, int frames) {
    std::string script = "# a key a frame\n";
    for (int frame = 0; frame < frames; ++frame) {
        if (frame % 25 == 0) {
            script += std::to_string(frame) + " key space\n";
        }
        script += std::to_string(frame) + " ahead " + (frame % 2 == 0 ? first : second) + "\n";
    }
    return script;
}

// Drops lines whose first character is '#' and keeps the rest byte for byte, line breaks included.
// A last line without a line break is kept as it is.
std::string without_comments(const std::string& recording) {
    std::string kept;
    std::size_t at = 0;
    while (at < recording.size()) {
        std::size_t end = recording.find('\n', at);
        end = end == std::string::npos ? recording.size() : end + 1;
        if (recording[at] != '#') {
            kept += recording.substr(at, end - at);
        }
        at = end;
    }
    return kept;
}

std::vector<platform::Key> key_entries(const std::string& recording) {
    auto parsed = session::parse_script(recording, "recording");
    // An ASSERT macro cannot be used in a function that returns a value, so the failure is
    // reported here and the empty list is returned by hand below.
    EXPECT_TRUE(std::holds_alternative<session::Script>(parsed)) << recording;
    std::vector<platform::Key> entries;
    if (!std::holds_alternative<session::Script>(parsed)) {
        return entries;
    }
    for (const auto& event : session::events_of(std::get<session::Script>(parsed))) {
        const bool key =
            event.kind == session::EventKind::key || event.kind == session::EventKind::ahead;
        if (key && event.press.entry) {
            entries.push_back(*event.press.entry);
        }
    }
    return entries;
}

// Takes the number of frames from the figures line: "guessing up to 8 frames ahead, 31 frames
// played" gives 31. No such line gives -1, so a side that guessed but replayed nothing, at 0, can
// still be told apart.
long played_again(const std::string& err) {
    std::smatch found;
    static const std::regex FIGURE{"guessing up to [0-9]+ frames ahead, ([0-9]+) frames played"};
    return std::regex_search(err, found, FIGURE) ? std::stol(found[1].str()) : -1;
}

namespace {

// Runs the program with --verify on the recording in a directory of its own. Both output streams
// go into said, so a failed check can show what the program printed.
int verify_status(const std::string& recording, std::string& said) {
    TemporaryDirectory files;
    write_file(files.path("match.rec"), recording);
    ProgramCall call;
    call.arguments = {"--verify", files.path("match.rec")};
    const ProgramRun run = run_program(KLOT_BINARY, call);
    said = run.err + run.out;
    return run.exit_status;
}

} // namespace

// The status checks are fatal and come first, because comparing the files of a side that failed
// would only add noise. Comment lines are left out of the comparison. guessed works both ways:
// when false, neither side may have printed the figures.
void expect_one_match(const MatchSide& host, const MatchSide& joiner, const std::string& name,
                      bool guessed) {
    ASSERT_EQ(host.exit_status, 0) << name << "\n" << host.err;
    ASSERT_EQ(joiner.exit_status, 0) << name << "\n" << joiner.err;
    EXPECT_EQ(without_comments(host.recording), without_comments(joiner.recording)) << name;
    EXPECT_EQ(host.state, joiner.state) << name;
    for (const MatchSide* side : {&host, &joiner}) {
        std::string said;
        EXPECT_EQ(verify_status(side->recording, said), 0) << name << "\n" << said;
        EXPECT_EQ(played_again(side->err) >= 0, guessed) << name << ": the figures of the guesses\n"
                                                         << side->err;
    }
}

long bells_rung(const std::string& out) {
    return static_cast<long>(std::count(out.begin(), out.end(), '\a'));
}

// One side's keys for a long match: its paddle's keys and the pace keys typed ahead at
// their frames, and enough keys for every serve.
std::string side_script(const std::vector<std::string>& keys, int first, int last_frame,
                        std::vector<std::pair<int, std::string>> lines) {
    // Always adds 400 presses, at frames 0 to 9975, regardless of last_frame.
    for (int serve = 0; serve < 400; ++serve) {
        lines.emplace_back(serve * 25, "key space");
    }
    int frame = first;
    // i goes up before the step is worked out, so the gaps run 6, 7, 8 and on to 21, then 5, and
    // repeat. Starting at 10, the keys fall on frames 10, 16, 23 and 31. keys must not be empty if
    // first lies before last_frame, because its size is the divisor below.
    for (std::size_t i = 0; frame < last_frame; ++i, frame += 5 + static_cast<int>(i % 17)) {
        lines.emplace_back(frame, "ahead " + keys[i % keys.size()]);
    }
    // A stable sort keeps the order of insertion within a frame: the caller's lines, then the
    // space, then the paddle key. An unstable one could change the script from one library to
    // another.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string script = "# one side of a networked match\n";
    for (const auto& [at, line] : lines) {
        script += std::to_string(at) + " " + line + "\n";
    }
    return script;
}

} // namespace klot::testing
