/*
 * Sets the program against a peer that misbehaves on purpose, as host or as joiner, and checks
 * that the program stays in control: it leaves in time, shows foreign text escaped, keeps real
 * players connected and goes on with a match. The peer runs as a separate process whose mode
 * arguments choose the misbehaviour. Since the processes run side by side, the tests follow them
 * through their output files, polling until an expected line appears before taking the next step.
 * Addresses are read from that output too, so a listener must be up before anyone joins it.
 */
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/netplay_match.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

using std::chrono::steady_clock;

// The hostile peer as a host: it prints its port once it listens.
class HostilePeerHost {
  public:
    HostilePeerHost(const TemporaryDirectory& files, const std::vector<std::string>& mode)
        : out_(files.path("hostile.out")) {
        ProgramCall call;
        call.arguments = {"host"};
        call.arguments.insert(call.arguments.end(), mode.begin(), mode.end());
        program_ = std::make_unique<BackgroundProgram>(KLOT_HOSTILE_PEER, call, out_,
                                                       files.path("hostile.err"));
        // Waiting for the newline, not just for some text, keeps a half-written port from being
        // read. A timeout isn't reported here; it shows as an empty address, which the tests
        // assert against.
        eventually([this] { return read_file(out_).find('\n') != std::string::npos; },
                   std::chrono::seconds(10));
        const std::string out = read_file(out_);
        if (out.rfind("port ", 0) == 0) {
            address_ = "127.0.0.1:" + out.substr(5, out.find('\n') - 5);
        }
    }
    const std::string& address() const { return address_; }
    BackgroundProgram& program() { return *program_; }

  private:
    std::string out_;
    std::string address_;
    std::unique_ptr<BackgroundProgram> program_;
};

ProgramRun join_hostile(const std::string& address) {
    ProgramCall call;
    call.arguments = {"--headless", "--join", address, "--code", "ABCDEF"};
    // Well above the ten seconds of the handshake, so a joiner that is slow to give up is still
    // measured by the test and one that hangs is ended.
    call.time_limit_seconds = 40;
    return run_program(KLOT_BINARY, call);
}

TEST(NetplayHostileTest, AHostThatKeepsPingingIsLeftWithinTheHandshakesTenSeconds) {
    TemporaryDirectory files;
    HostilePeerHost hostile(files, {"slow-pings"});
    ASSERT_FALSE(hostile.address().empty());
    // The clock starts before the program is launched, so the time taken includes its start and
    // exit as well as the handshake.
    const auto began = steady_clock::now();
    const ProgramRun run = join_hostile(hostile.address());
    const auto took = steady_clock::now() - began;
    EXPECT_EQ(run.exit_status, 12) << run.err;
    EXPECT_NE(run.err.find("did not start a match within 10 s"), std::string::npos) << run.err;
    // The lower bound shows that the joiner waited out its limit and didn't fail early for another
    // reason. The upper bound shows that the pings didn't extend the limit.
    EXPECT_GE(took, std::chrono::milliseconds(9500));
    EXPECT_LT(took, std::chrono::milliseconds(12000));
    EXPECT_EQ(hostile.program().wait(10), 0);
}

// What a terminal would take for a command: the escape and bell bytes, and any other control.
bool has_raw_control(const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast gives bytes from 128 up their plain value, so they count as raw along with 127.
        // A newline is let through, as the program's own messages end in one.
        if ((byte < ' ' && c != '\n') || byte >= 127) {
            return true;
        }
    }
    return false;
}

// The doubled backslashes stand for escapes spelled out as text, not for control bytes. Each
// counted as one byte, what is shown before the dots comes to 4 + 10 + 5 + 5 = 24 bytes of the
// version; the dots mark the cut.
const std::string SHOWN_ESCAPES = "\\x1b[2J\\x1b]0;owned\\x07\\x1b[31m01234...";

TEST(NetplayHostileTest, AHostsVersionIsShownEscapedAndCut) {
    TemporaryDirectory files;
    HostilePeerHost hostile(files, {"escape-version"});
    ASSERT_FALSE(hostile.address().empty());
    const ProgramRun run = join_hostile(hostile.address());
    EXPECT_EQ(run.exit_status, 12) << run.err;
    EXPECT_NE(run.err.find("the other player runs klot " + SHOWN_ESCAPES + ", this is"),
              std::string::npos)
        << run.err;
    // Looks at the whole error output, so a raw byte in some other message fails the test as well.
    EXPECT_FALSE(has_raw_control(run.err)) << run.err;
}

TEST(NetplayHostileTest, AJoinersVersionIsShownEscapedAndCut) {
    TemporaryDirectory files;
    MatchSide side;
    side.script = "0 key space\n";
    HostProgram hosting(files, side, "host");
    ASSERT_TRUE(hosting.address());
    ProgramCall call;
    call.arguments = {"join", "127.0.0.1:" + hosting.address()->port, hosting.address()->code,
                      "escape-version"};
    const ProgramRun hostile = run_program(KLOT_HOSTILE_PEER, call);
    EXPECT_EQ(hostile.exit_status, 0) << hostile.err;
    const std::string refused = ": it runs klot " + SHOWN_ESCAPES + ", this is";
    // The peer's exit doesn't mean that the host has written its message yet, so the file is
    // polled for up to five seconds.
    EXPECT_TRUE(eventually(
        [&] { return read_file(files.path("host.err")).find(refused) != std::string::npos; },
        std::chrono::seconds(5)))
        << read_file(files.path("host.err"));
    EXPECT_FALSE(has_raw_control(read_file(files.path("host.err"))));
}

// The hostile peer as a joiner of a klot host, in the background.
std::unique_ptr<BackgroundProgram> hostile_joiner(const TemporaryDirectory& files,
                                                  const HostAddress& host,
                                                  const std::vector<std::string>& mode) {
    ProgramCall call;
    // The peer takes the address and code by position and the mode after them, so the mode must be
    // appended last.
    call.arguments = {"join", "127.0.0.1:" + host.port, host.code};
    call.arguments.insert(call.arguments.end(), mode.begin(), mode.end());
    return std::make_unique<BackgroundProgram>(KLOT_HOSTILE_PEER, call, files.path("hostile.out"),
                                               files.path("hostile.err"));
}

// The arguments of a headless joiner of the host with the script and options given.
std::vector<std::string> joiner_arguments(const TemporaryDirectory& files, const HostAddress& host,
                                          const std::string& script,
                                          const std::vector<std::string>& options = {}) {
    MatchSide joiner;
    joiner.script = script;
    joiner.arguments = options;
    // The name given here sets the joiner's file names; the tests later read its recording from
    // "joiner.rec".
    std::vector<std::string> arguments = side_arguments(files, joiner, "joiner");
    arguments.insert(arguments.end(), {"--join", "127.0.0.1:" + host.port, "--code", host.code});
    return arguments;
}

// One serve each 25 frames, starting at frame 0: 40 serves reach frame 975, past a match of 600
// frames, and 200 reach frame 4975, past one of 2400.
std::string serves(int count) {
    std::string script;
    for (int serve = 0; serve < count; ++serve) {
        script += std::to_string(serve * 25) + " key space\n";
    }
    return script;
}

TEST(NetplayHostileTest, FiftySilentConnectionsDoNotTurnARealJoinerAway) {
    TemporaryDirectory files;
    MatchSide host;
    host.script = serves(40);
    host.arguments = {"--max-frames", "600"};
    HostProgram hosting(files, host, "host");
    ASSERT_TRUE(hosting.address());
    auto silent = hostile_joiner(files, *hosting.address(), {"silent", "50", "8"});
    // The real joiner may start only when the silent connections are in place, or it could slip in
    // ahead of them and the test would prove nothing.
    ASSERT_TRUE(eventually(
        [&] {
            return read_file(files.path("hostile.out")).find("connected 50\n") != std::string::npos;
        },
        std::chrono::seconds(10)))
        << read_file(files.path("hostile.out")) << read_file(files.path("hostile.err"));
    ProgramCall call;
    call.arguments = joiner_arguments(files, *hosting.address(), serves(40));
    const ProgramRun joined = run_program(KLOT_BINARY, call);
    EXPECT_EQ(joined.exit_status, 0) << joined.err;
    hosting.finish(host, 20);
    EXPECT_EQ(host.exit_status, 0) << host.err;
    // The host's recording is filled in by finishing it, while the joiner ran as a plain call, so
    // its recording is read from the file.
    EXPECT_EQ(without_comments(host.recording),
              without_comments(read_file(files.path("joiner.rec"))));
}

TEST(NetplayHostileTest, ConnectionsThatNeverSayHelloAreLetGoWithinTwoSeconds) {
    TemporaryDirectory files;
    MatchSide host;
    host.script = serves(4);
    HostProgram hosting(files, host, "host");
    ASSERT_TRUE(hosting.address());
    auto silent = hostile_joiner(files, *hosting.address(), {"silent", "20", "4"});
    // The peer ends by itself and then sums up how long its connections were held, so its output
    // is read only after the wait.
    EXPECT_EQ(silent->wait(20), 0);
    const std::string out = read_file(files.path("hostile.out"));
    const std::string mark = "let go 20 of 20, the longest held ";
    const std::size_t at = out.find(mark);
    ASSERT_NE(at, std::string::npos) << out;
    // The number is read from right behind the mark, and reading stops at the first character that
    // can't belong to it. The peer's own measure is used, so the start of the processes doesn't
    // count.
    EXPECT_LT(std::stod(out.substr(at + mark.size())), 2.0) << out;
    const std::string err = read_file(files.path("host.err"));
    std::size_t notes = 0;
    // Counts the notes in the host's output. Moving one character past each match keeps the search
    // from finding the same note again.
    for (std::size_t from = 0; (from = err.find(": it said nothing", from)) != std::string::npos;
         ++from) {
        ++notes;
    }
    // One note for each of the 20 connections: none is dropped silently and none reported twice.
    EXPECT_EQ(notes, 20u) << err;
}

TEST(NetplayHostileTest, AFloodOfJunkAtTheHostsPortDoesNotEndTheMatch) {
    TemporaryDirectory files;
    MatchSide host;
    host.script = serves(200);
    host.arguments = {"--real-time", "--max-frames", "2400"}; // 40 s at the start pace
    HostProgram hosting(files, host, "host");
    ASSERT_TRUE(hosting.address());
    ProgramCall call;
    call.arguments = joiner_arguments(files, *hosting.address(), serves(200), {"--real-time"});
    BackgroundProgram joiner(KLOT_BINARY, call, files.path("joiner.out"), files.path("joiner.err"));
    // Gives the match time to get going, so that the flood hits play and not the handshake. Two
    // seconds plus 30 of flood end at about 32, inside the 40 the match lasts, so the sides also
    // have to play on afterwards.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // About as many junk datagrams a second as one busy machine sends, for 30 s.
    auto flood = hostile_joiner(files, *hosting.address(), {"flood", "106000", "30"});
    // The flood is waited for first because it ends first; the joiner and the host then have time
    // to reach their last frame.
    EXPECT_EQ(flood->wait(60), 0) << read_file(files.path("hostile.err"));
    EXPECT_EQ(joiner.wait(60), 0) << read_file(files.path("joiner.err"));
    hosting.finish(host, 60);
    EXPECT_EQ(host.exit_status, 0) << host.err;
    // An exit status of zero alone could also come from a match cut short, so the last frame is
    // checked by number.
    EXPECT_NE(host.err.find("match over at frame 2400"), std::string::npos) << host.err;
    EXPECT_EQ(without_comments(host.recording),
              without_comments(read_file(files.path("joiner.rec"))));
}

// A klot joiner of the hostile peer's playing host, in the background.
std::unique_ptr<BackgroundProgram> join_playing_host(const TemporaryDirectory& files,
                                                     const std::string& address,
                                                     const std::string& script,
                                                     const std::vector<std::string>& options) {
    write_file(files.path("joiner.script"), script);
    ProgramCall call;
    // No recording is asked for, so the tests that use this joiner judge it by its error output
    // and exit status.
    call.arguments = {"--headless", "--script", files.path("joiner.script"), "--join", address,
                      "--code",     "hostile"};
    call.arguments.insert(call.arguments.end(), options.begin(), options.end());
    return std::make_unique<BackgroundProgram>(KLOT_BINARY, call, files.path("joiner.out"),
                                               files.path("joiner.err"));
}

TEST(NetplayHostileTest, APeerThatStallsHoldsTheMatchWhichGoesOnAndTheFiguresShowTheWait) {
    TemporaryDirectory files;
    HostilePeerHost hostile(files, {"stall", "300", "3"});
    ASSERT_FALSE(hostile.address().empty());
    // The joiner sets the frame limit, and the match must get past the stall to reach it.
    auto joiner = join_playing_host(files, hostile.address(), serves(40), {"--max-frames", "600"});
    EXPECT_EQ(joiner->wait(30), 0) << read_file(files.path("joiner.err"));
    const std::string err = read_file(files.path("joiner.err"));
    EXPECT_NE(err.find("waiting for the other player"), std::string::npos) << err;
    const std::string mark = "longest wait ";
    const std::size_t at = err.find(mark);
    ASSERT_NE(at, std::string::npos) << err;
    // A peer silent for three seconds should show as a wait of about 3000 milliseconds; 2900
    // leaves a tenth of a second for the wait being noticed late.
    EXPECT_GE(std::stoi(err.substr(at + mark.size())), 2900) << err;
    EXPECT_NE(err.find("match over at frame 600"), std::string::npos) << err;
    // The leading space matters: without it, a count such as "10 stalls" would match too and fail
    // the test wrongly.
    EXPECT_EQ(err.find(" 0 stalls"), std::string::npos) << err;
    EXPECT_EQ(hostile.program().wait(10), 0);
}

TEST(NetplayHostileTest, APeerThatAlwaysBidsNoKeyHoldsThePauseUntilASignalEndsIt) {
    TemporaryDirectory files;
    HostilePeerHost hostile(files, {"no-key", "30"});
    ASSERT_FALSE(hostile.address().empty());
    // No frame limit is given, so the match has no set end and the signal has to be what stops it.
    auto joiner = join_playing_host(files, hostile.address(), "# no keys\n", {});
    // The signal must arrive while the joiner is held up, so the test first waits for it to say
    // so.
    EXPECT_TRUE(eventually(
        [&] {
            return read_file(files.path("joiner.err")).find("waiting for the other player") !=
                   std::string::npos;
        },
        std::chrono::seconds(10)))
        << read_file(files.path("joiner.err"));
    // Taken before the signal is sent, so the measured time can't come out too short.
    const auto signalled = steady_clock::now();
    joiner->kill(SIGTERM);
    EXPECT_EQ(joiner->wait(10), 0) << read_file(files.path("joiner.err"));
    // The wait above allows ten seconds so that a slow exit is still seen as an exit; this tighter
    // limit is the one that the program must keep. A status of zero shows that it ended in order
    // and wasn't killed by the signal.
    EXPECT_LT(steady_clock::now() - signalled, std::chrono::seconds(2));
}

} // namespace
} // namespace klot::testing
