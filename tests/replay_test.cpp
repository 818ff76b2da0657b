/*
 * Runs the klot program headless, records what it played, feeds the recording back as a script and
 * compares the state file and screenshot of both runs. Scripts and recordings pass between the
 * runs as files in the fixture's temporary directory, so the live run has to come first. The
 * sessions are fed by scripts, by piped keys or by both, and end by an Escape, a frame limit or
 * the end of their input. Older recordings are held against stored results instead of a live run.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/png_file.h"
#include "support/output_files.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

// A long match: both paddles chase about, the pace changes both ways, keys are typed ahead
// of pauses, and every key that is not the game's is read and ignored.
std::string match_script(int last_frame, bool end_with_escape) {
    // Sixteen keys against cycles of 9 and 23 below, so keys, kinds and gaps keep meeting in new
    // combinations while each call gives the same script.
    const std::vector<std::string> keys{"a", "up", "z",  "down",  "+", "x",   "a",   "down",
                                        "-", "z",  "up", "shift", "A", "kp8", "kp2", "left"};
    std::string script = "# a long match\n0 key space\n";
    int frame = 1;
    // i grows before the gap is worked out, so gaps run from 7 to 29 frames: the keys come at
    // frames 1, 9, 18, 28 and 39, and the fifth line is "39 ahead +". Each frame is later than the
    // last.
    for (std::size_t i = 0; frame < last_frame; ++i, frame += 7 + static_cast<int>(i % 23)) {
        const char* kind = i % 9 == 4 ? "ahead" : "key";
        script += std::to_string(frame) + " " + kind + " " + keys[i % keys.size()] + "\n";
    }
    // The loop stops short of last_frame, so the Escape stays last in frame order. Without it the
    // run has to be ended by other means.
    if (end_with_escape) {
        script += std::to_string(last_frame) + " key escape\n";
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
    Outputs run(const std::string& name, std::vector<std::string> arguments,
                const std::string& input = "") {
        // The name keeps the files of a live run and its replay apart; a later run of the same
        // name writes to the same paths.
        const std::string state = files.path(name + ".json");
        const std::string screen = files.path(name + ".png");
        arguments.insert(arguments.begin(), "--headless");
        arguments.insert(arguments.end(), {"--state", state, "--screenshot", screen});
        ProgramCall call;
        call.arguments = arguments;
        // With no input the call's own default for standard input stays, which is not the same as
        // a pipe holding nothing.
        if (!input.empty()) {
            call.input = Input::pipe;
            call.input_bytes = input;
        }
        const ProgramRun result = run_program(KLOT_BINARY, call);
        // EXPECT and not ASSERT, which GoogleTest allows just in functions returning void. After a
        // failure the files are still read and compared.
        EXPECT_EQ(result.exit_status, 0) << name;
        EXPECT_EQ(result.err, "") << name;
        return {read_file(state), read_file(screen)};
    }
    // GoogleTest builds a new fixture for each test, so tests do not share this directory.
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

        // No clock is given: the replay must take it from the recording, or the match would go
        // another way. The way of stopping is given again.
        std::vector<std::string> again{"--script", recording};
        again.insert(again.end(), c.stop.begin(), c.stop.end());
        const Outputs replayed = run("replayed", again);
        EXPECT_EQ(replayed.state, played.state);
        EXPECT_TRUE(replayed.screen == played.screen) << "the screens differ";
        // A real match was played: points were scored.
        const bool no_points = played.state.find("\"left_score\": 0,") != std::string::npos &&
                               played.state.find("\"right_score\": 0,") != std::string::npos;
        // True just when both sides have 0, so a single point by either is enough.
        EXPECT_FALSE(no_points) << played.state;
        // Two empty screenshots would have passed the comparison above.
        EXPECT_FALSE(played.screen.empty());
    }
}

// Shows that the clock shapes the match, which is why a recording has to carry it.
TEST_F(ReplayTest, AnotherClockGivesAnotherMatch) {
    const std::string script = files.path("match.txt");
    write_file(script, match_script(2000, true));
    const Outputs one = run("one", {"--clock", "17:45:12.34", "--script", script});
    const Outputs other = run("other", {"--clock", "03:00:00.00", "--script", script});
    EXPECT_NE(one.state, other.state);
}

// Whatever fed the session, its recording replays to the same end: the same frame, state and
// screen, with no frame more or less.
TEST_F(ReplayTest, EverySessionReplaysFromItsRecordingToTheSameEnd) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // besides --record
        std::string input;                  // piped to standard input, when not empty
        std::string frames; // the frames played, as the state file gives them, when known
    };
    const std::string script = files.path("match.txt");
    write_file(script, match_script(3000, false));
    std::string long_input;
    for (int i = 0; i < 30000; ++i) {
        // Mostly a and z in turn; at every seventh place, from index 3, the next of the seven
        // characters is used instead. Index 10 gives 10 / 7 = 1, a z, and index 17 gives 2, a '+'.
        // At 30000 characters it outlasts the 25000 frames of its case.
        long_input += "az+- xq"[i % 7 == 3 ? (i / 7) % 7 : i % 2];
    }
    const std::vector<Case> cases{
        {"keys piped in", {"--clock", "10:00:00.00"}, "aaazzz", "7"},
        {"keys piped in up to an Escape", {"--clock", "10:00:00.00"}, " azaz+-\x1b", "8"},
        {"keys piped in up to the frame limit",
         {"--clock", "10:00:00.00", "--max-frames", "25000"},
         long_input,
         "25000"},
        {"a script ended by the frame limit",
         {"--clock", "04:04:04.04", "--script", script, "--max-frames", "2000"},
         "",
         "2000"},
        {"a script, then keys piped in",
         {"--clock", "04:04:04.04", "--script", script},
         std::string(200, 'a'),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string recording = files.path("recording.txt");
        // Otherwise a case that wrote no recording would replay the one before it. In the first
        // case there is nothing to remove, and the result is not needed.
        std::remove(recording.c_str());
        std::vector<std::string> live = c.arguments;
        live.insert(live.end(), {"--record", recording});
        const Outputs played = run("played", live, c.input);
        if (!c.frames.empty()) {
            EXPECT_EQ(json_field(played.state, "frames"), c.frames);
        }
        // Unlike the live run it gets no frame limit, clock or input, so the recording alone must
        // bring it to the same end.
        const Outputs replayed = run("replayed", {"--script", recording});
        EXPECT_EQ(replayed.state, played.state);
        EXPECT_TRUE(replayed.screen == played.screen) << "the screens differ";
        ProgramCall verify;
        verify.arguments = {"--verify", recording};
        const ProgramRun verified = run_program(KLOT_BINARY, verify);
        EXPECT_EQ(verified.exit_status, 0) << verified.err;
        // rfind from position 0 can match at the start alone, so this asks whether the output
        // begins with the text, such as "verified 7 frames, " after the path in the first case.
        EXPECT_EQ(verified.out.rfind(recording + ": verified " +
                                         json_field(played.state, "frames") + " frames, ",
                                     0),
                  0u)
            << verified.out;
    }
}

// Recordings written before they carried a version, checks or an end play as they always did.
TEST_F(ReplayTest, OldRecordingsPlayToTheStateAndPixelsTheyAlwaysGave) {
    const std::string folder = std::string{KLOT_FIXTURES} + "/recordings/";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    // The rally needs its limit of 1500 frames given from outside; the other has to end by what it
    // holds.
    const std::vector<Case> cases{
        {"v1_rally_1500", {"--max-frames", "1500"}},
        {"v1_escape", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"--script", folder + c.name + ".txt"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outputs played = run(c.name, arguments);
        EXPECT_EQ(played.state, read_file(folder + c.name + ".json"));
        // Colour indices and palette are compared, not the bytes of the files, so a PNG packed
        // differently but showing the same picture still passes.
        const files::IndexedImage shot =
            files::load_png_indices(files.path(std::string{c.name} + ".png"));
        const files::IndexedImage golden = files::load_png_indices(folder + c.name + ".png");
        EXPECT_TRUE(shot.indices == golden.indices && shot.palette == golden.palette)
            << "the screen differs from " << c.name << ".png";
    }
}

} // namespace
} // namespace klot::testing
