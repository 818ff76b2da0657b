#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace klot::testing {
namespace {

// A long match: both paddles chase about, the pace changes both ways, keys are typed ahead
// of pauses, and every key that is not the game's is read and ignored.
std::string match_script(int last_poll, bool end_with_escape) {
    const std::vector<std::string> keys{"a", "up", "z",  "down",  "+", "x",   "a",   "down",
                                        "-", "z",  "up", "shift", "A", "kp8", "kp2", "left"};
    std::string script = "# a long match\n0 key space\n";
    int poll = 1;
    for (std::size_t i = 0; poll < last_poll; ++i, poll += 7 + static_cast<int>(i % 23)) {
        const char* kind = i % 9 == 4 ? "ahead" : "key";
        script += std::to_string(poll) + " " + kind + " " + keys[i % keys.size()] + "\n";
    }
    if (end_with_escape) {
        script += std::to_string(last_poll) + " key escape\n";
    }
    return script;
}

struct Outputs {
    std::string state;
    std::string screen;
};

class ReplayTest : public ::testing::Test {
  protected:
    // Runs klot headless with the extra arguments, saving the state and screen at its end.
    Outputs run(const std::string& name, std::vector<std::string> arguments) {
        const std::string state = files.path(name + ".json");
        const std::string screen = files.path(name + ".png");
        arguments.insert(arguments.begin(), "--headless");
        arguments.insert(arguments.end(), {"--state", state, "--screenshot", screen});
        ProgramCall call;
        call.arguments = arguments;
        const ProgramRun result = run_program(KLOT_BINARY, call);
        EXPECT_EQ(result.exit_status, 0) << name;
        EXPECT_EQ(result.err, "") << name;
        return {read_file(state), read_file(screen)};
    }
    TemporaryDirectory files;
};

TEST_F(ReplayTest, ARecordingReplaysToTheSameStateAndScreen) {
    struct Case {
        const char* name;
        bool end_with_escape;
        std::vector<std::string> stop; // how the run ends besides the script
    };
    const std::vector<Case> cases{
        {"ended by Escape", true, {}},
        {"ended by the frame limit", false, {"--max-frames", "3000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = files.path("match.txt");
        const std::string recording = files.path("recording.txt");
        write_file(script, match_script(4000, c.end_with_escape));

        std::vector<std::string> live{"--clock", "17:45:12.34", "--script",
                                      script,    "--record",    recording};
        live.insert(live.end(), c.stop.begin(), c.stop.end());
        const Outputs played = run("played", live);
        ASSERT_TRUE(file_exists(recording));
        EXPECT_NE(read_file(recording).find("clock 17:45:12.34"), std::string::npos);

        std::vector<std::string> again{"--script", recording};
        again.insert(again.end(), c.stop.begin(), c.stop.end());
        const Outputs replayed = run("replayed", again);
        EXPECT_EQ(replayed.state, played.state);
        EXPECT_TRUE(replayed.screen == played.screen) << "the screens differ";
        // A real match was played: points were scored.
        const bool no_points = played.state.find("\"left_score\": 0,") != std::string::npos &&
                               played.state.find("\"right_score\": 0,") != std::string::npos;
        EXPECT_FALSE(no_points) << played.state;
        EXPECT_FALSE(played.screen.empty());
    }
}

TEST_F(ReplayTest, AnotherClockGivesAnotherMatch) {
    const std::string script = files.path("match.txt");
    write_file(script, match_script(2000, true));
    const Outputs one = run("one", {"--clock", "17:45:12.34", "--script", script});
    const Outputs other = run("other", {"--clock", "03:00:00.00", "--script", script});
    EXPECT_NE(one.state, other.state);
}

} // namespace
} // namespace klot::testing
