// A window side of a match that guesses the other side's keys, on an X server of the test's
// own, against a headless joiner behind a relay that delays every datagram: real key events
// on the window's side and scripted ones on the other, frames played again on both sides, and
// the same recording on both, which replays alone. The title says when the window waits past
// what it may guess; a frame played again rings no bell. With --rollback 0 it plays in lockstep.
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/netplay_match.h"
#include "support/run_program.h"
#include "support/virtual_display.h"

namespace klot::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* TITLE = "Z U B I - K L O T — you: left paddle";
constexpr const char* WAITING = "waiting for the other player";
constexpr int ONE_WAY_MS = 60;

// The title of a window side in play, the speed's note after it perhaps, not waiting.
bool in_play(const std::string& title) {
    return title.rfind(TITLE, 0) == 0 && title.find(WAITING) == std::string::npos;
}

// A number of the state a side saved, such as "left_score".
long state_number(const std::string& state, const std::string& name) {
    std::smatch found;
    const std::regex field{"\"" + name + "\": ([0-9]+)"};
    return std::regex_search(state, found, field) ? std::stol(found[1].str()) : -1;
}

// A host in a window on its own X server, and a headless joiner that reaches it through a
// relay adding ONE_WAY_MS each way.
class WindowMatch {
  public:
    WindowMatch(const VirtualDisplay& display, const std::vector<std::string>& host_extra,
                const std::string& joiner_script, const std::vector<std::string>& joiner_extra)
        : display_(display) {
        ProgramCall host_call;
        host_call.arguments = {"--host",         "0",       "--scale",        "1",
                               "--mute",         "--clock", "12:00:00.00",    "--record",
                               path("host.rec"), "--state", path("host.json")};
        host_call.arguments.insert(host_call.arguments.end(), host_extra.begin(), host_extra.end());
        host_call.environment = window_environment(display.name(), files_.path(""));
        host_ = std::make_unique<BackgroundProgram>(KLOT_BINARY, host_call, path("host.out"),
                                                    path("host.err"));
        const auto address = wait_for_host(path("host.err"));
        if (!address) {
            return;
        }
        const std::string found =
            tool_output({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Z U B I"},
                        display.name(), path("xdotool.out"));
        window_ = found.substr(0, found.find('\n'));
        const std::string port = start_relay(files_, address->port, {ONE_WAY_MS, 0}, relay_);
        write_file(path("joiner.script"), joiner_script);
        ProgramCall joiner_call;
        joiner_call.arguments = {
            "--headless", "--real-time",      "--join",   "127.0.0.1:" + port,
            "--code",     address->code,      "--script", path("joiner.script"),
            "--record",   path("joiner.rec"), "--state",  path("joiner.json")};
        joiner_call.arguments.insert(joiner_call.arguments.end(), joiner_extra.begin(),
                                     joiner_extra.end());
        joiner_ = std::make_unique<BackgroundProgram>(KLOT_BINARY, joiner_call, path("joiner.out"),
                                                      path("joiner.err"));
    }

    bool started() const { return joiner_ != nullptr && !window_.empty(); }
    std::string path(const std::string& name) const { return files_.path(name); }
    std::string title() const {
        return tool_output({"xdotool", "getwindowname", window_}, display_.name(),
                           path("xdotool.out"));
    }
    bool title_becomes(const std::function<bool(const std::string&)>& wanted,
                       std::chrono::milliseconds limit) const {
        return eventually([&] { return wanted(title()); }, limit);
    }
    void type(const std::vector<std::string>& keys, int delay_ms) const {
        std::vector<std::string> call{"xdotool", "key", "--delay", std::to_string(delay_ms)};
        call.insert(call.end(), keys.begin(), keys.end());
        run_tool(call, display_.name());
    }
    BackgroundProgram& joiner() { return *joiner_; }
    // Waits for both to end and fills in what each left.
    void finish(MatchSide& host, MatchSide& joiner) {
        for (auto [side, program, name] : {std::tuple{&host, host_.get(), "host"},
                                           std::tuple{&joiner, joiner_.get(), "joiner"}}) {
            side->exit_status = program->wait(30);
            side->err = read_file(path(std::string{name} + ".err"));
            side->recording = read_file(path(std::string{name} + ".rec"));
            side->state = read_file(path(std::string{name} + ".json"));
        }
    }

  private:
    const VirtualDisplay& display_;
    TemporaryDirectory files_;
    std::unique_ptr<BackgroundProgram> host_;
    std::unique_ptr<BackgroundProgram> relay_;
    std::unique_ptr<BackgroundProgram> joiner_;
    std::string window_;
};

// Both sides recorded the same match and each played frames again on a wrong guess.
void expect_guessed_match(const MatchSide& host, const MatchSide& joiner, const std::string& name) {
    expect_one_match(host, joiner, name);
    EXPECT_GT(played_again(host.err), 0) << name << ": no guess was wrong\n" << host.err;
    EXPECT_GT(played_again(joiner.err), 0) << name << ": no guess was wrong\n" << joiner.err;
}

// The left paddle's entries in a recording: the window's own keys, as both sides played them.
std::vector<platform::Key> left_paddle_entries(const std::string& recording) {
    std::vector<platform::Key> entries = key_entries(recording);
    std::erase_if(entries, [](const platform::Key& entry) {
        return entry.char_code != 'a' && entry.char_code != 'z';
    });
    return entries;
}

TEST(NetplayWindowRollbackTest, AWindowThatGuessesPlaysTheSameMatchAsItsHeadlessJoiner) {
    if (!program_on_path("Xvfb") || !program_on_path("xdotool")) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    struct Case {
        const char* name;
        bool by_escape;   // the window's Escape ends the match; else the joiner's frame limit
        bool every_frame; // the joiner has a key on every frame: the window guesses each wrong
        bool lockstep;    // --rollback 0 on both sides: nothing is guessed
    };
    const std::vector<Case> cases{
        {"ended by the frame limit", false, false, false},
        {"ended by the window's Escape", true, false, false},
        {"ended by the window's Escape, the joiner's keys on every frame", true, true, false},
        {"in lockstep, ended by the frame limit", false, false, true},
    };
    // The right paddle's keys and the pace keys: the left paddle's entries are the window's.
    const std::vector<std::string> joiner_keys{"up", "down", "down", "-", "up", "+", "down"};
    for (const Case& c : cases) {
        std::vector<std::string> host_extra;
        std::vector<std::string> joiner_extra;
        if (!c.by_escape) {
            joiner_extra = {"--max-frames", "900"};
        }
        if (c.lockstep) {
            host_extra = {"--rollback", "0"};
            joiner_extra.insert(joiner_extra.end(), {"--rollback", "0"});
        }
        WindowMatch match(display, host_extra,
                          c.every_frame ? key_every_frame("up", "down", 100000)
                                        : side_script(joiner_keys, 7, 100000),
                          joiner_extra);
        ASSERT_TRUE(match.started()) << c.name << read_file(match.path("host.err"));
        ASSERT_TRUE(match.title_becomes(in_play, 5s)) << c.name << ": " << match.title();
        // Up and Down move the window's paddle, the left one, as a and z do.
        match.type({"a", "z", "Up", "a", "Down", "z", "a"}, 250);

        // The joiner stops: past the frames it may guess, the window waits and says so.
        match.joiner().kill(SIGSTOP);
        const bool waiting = match.title_becomes(
            [](const std::string& t) { return t.find(WAITING) != std::string::npos; }, 3s);
        match.joiner().kill(SIGCONT);
        EXPECT_TRUE(waiting) << c.name << ": " << match.title();
        EXPECT_TRUE(match.title_becomes(in_play, 3s)) << c.name << ": " << match.title();
        match.type({"z", "a"}, 250);

        // Escape acts at once on the window's side; the match ends there once both sides'
        // keys before it are in. One typed in a pause may only end it: typed again.
        for (int i = 0; c.by_escape && i < 20 &&
                        !eventually(
                            [&] {
                                return read_file(match.path("joiner.err")).find("match over") !=
                                       std::string::npos;
                            },
                            500ms);
             ++i) {
            match.type({"Escape"}, 0);
        }
        MatchSide host;
        MatchSide joiner;
        match.finish(host, joiner);
        if (c.lockstep) {
            expect_one_match(host, joiner, c.name, false);
        } else {
            expect_guessed_match(host, joiner, c.name);
        }
        const std::vector<platform::Key> expected{{'a', 30}, {'z', 44}, {'a', 30},
                                                  {'a', 30}, {'z', 44}, {'z', 44},
                                                  {'a', 30}, {'z', 44}, {'a', 30}};
        EXPECT_EQ(left_paddle_entries(host.recording), expected) << c.name << host.recording;
        EXPECT_NE(host.recording.find(c.by_escape ? " end game\n" : " end frames\n"),
                  std::string::npos)
            << c.name << host.recording;
    }
}

// A bell rings when its frame is first played: with the joiner's Shift on every frame, each
// of the window's guesses is wrong and each frame is played again, yet each point rang once.
TEST(NetplayWindowRollbackTest, AFramePlayedAgainRingsNoBell) {
    if (!program_on_path("Xvfb") || !program_on_path("xdotool")) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    constexpr int FRAMES = 900;
    WindowMatch match(display, {}, key_every_frame("shift", "shift", FRAMES),
                      {"--max-frames", std::to_string(FRAMES)});
    ASSERT_TRUE(match.started()) << read_file(match.path("host.err"));
    MatchSide host;
    MatchSide joiner;
    match.finish(host, joiner);
    ASSERT_EQ(host.exit_status, 0) << host.err;
    EXPECT_EQ(without_comments(host.recording), without_comments(joiner.recording));
    EXPECT_GT(played_again(host.err), FRAMES / 2) << host.err;
    const long points =
        state_number(host.state, "left_score") + state_number(host.state, "right_score");
    EXPECT_GT(points, 0) << host.state;
    EXPECT_EQ(bells_rung(read_file(match.path("host.out"))), points) << host.state;
}

} // namespace
} // namespace klot::testing
