/*
 * Runs the built klot program and checks what a caller sees of it: exit status, both output
 * streams and the files it saves. Most tests go through klot(), which packs arguments and optional
 * input into a ProgramCall; the window test fills its own, since it also changes the environment.
 * The expected statuses are 0 for an ordinary end, 1 for a run-time error and 2 for a refused
 * command line or script.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/error_report.h"
#include "support/output_files.h"
#include "support/run_program.h"
#include "support/virtual_display.h"

namespace klot::testing {
namespace {

// Follows the message when the command line itself is wrong. Refused scripts exit with 2 as well
// but print their message alone.
const std::string HINT = "Try 'klot --help' for more information.\n";

ProgramRun klot(std::vector<std::string> arguments, Input input = Input::none,
                std::string bytes = "") {
    ProgramCall call;
    call.arguments = std::move(arguments);
    call.input = input;
    call.input_bytes = std::move(bytes);
    return run_program(KLOT_BINARY, call);
}

// GoogleTest builds a new fixture for each test, so fixed names such as state.json cannot meet a
// file left by another test.
class ProgramTest : public ::testing::Test {
  protected:
    TemporaryDirectory files;
};

// Standard input that is a pipe or a file is not read while a script plays, not even after
// its last key line: its end does not cut the script short, its bytes are no keys.
TEST_F(ProgramTest, AScriptIsTheOnlySourceOfKeys) {
    const std::string script = files.path("keys.txt");
    write_file(script, "clock 12:00:00.00\n0 key space\n10 ahead a\n100 end\n");
    const std::string alone = files.path("alone.json");
    const ProgramRun reference = klot({"--headless", "--script", script, "--state", alone});
    ASSERT_EQ(reference.exit_status, 0) << reference.err;
    ASSERT_EQ(json_field(read_file(alone), "frames"), "100");
    // Read as keys, the second input would end the game at its Escape (octal 033) before frame
    // 100, and the saved states would differ.
    for (const std::string& input : {std::string{}, std::string{"zzzz\033"}}) {
        const std::string state = files.path("piped.json");
        const ProgramRun run =
            klot({"--headless", "--script", script, "--state", state}, Input::pipe, input);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(read_file(state), read_file(alone)) << "with '" << input << "' piped in";
    }
}

TEST_F(ProgramTest, HelpAndVersionPrintAndExitWithZero) {
    const ProgramRun help = klot({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    // Searching backwards from position 0 can match only there, so this asks whether the output
    // starts with the text.
    EXPECT_EQ(help.out.rfind("Usage: klot [OPTION]...\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\n  --max-frames N "), std::string::npos);
    EXPECT_EQ(help.err, "");
    const ProgramRun version = klot({"--headless", "--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out.rfind("klot ", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
}

TEST_F(ProgramTest, ABadCommandLineIsRefusedBeforeAnythingRuns) {
    const std::string state = files.path("state.json");
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    // In each case the faulty option comes after a usable --state, so a missing state file shows
    // that the options before the fault had no effect either. A bare --script has to stand last,
    // or the next word would be taken as its argument.
    const std::vector<Case> cases{
        {{"--state", state, "--frobnicate"}, "klot: unrecognized option '--frobnicate'\n"},
        {{"--state=" + state, "--speed", "0"},
         "klot: invalid value '0' for option '--speed' (a whole number from 1 to 10000)\n"},
        {{"--headless", "--state", state, "--script"},
         "klot: option '--script' requires an argument\n"},
        {{"--state", state, "--mute=no"}, "klot: option '--mute' doesn't allow an argument\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = klot(c.arguments);
        EXPECT_EQ(run.exit_status, 2) << c.line;
        EXPECT_EQ(run.err, c.line + HINT);
        EXPECT_EQ(run.out, ""); // not even a bell
        EXPECT_FALSE(file_exists(state)) << c.line;
    }
}

TEST_F(ProgramTest, AScriptThatCannotBeUsedIsNamedWithExitStatusTwo) {
    const std::string missing = files.path("missing.txt");
    ProgramRun run = klot({"--headless", "--script", missing});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err, "klot: cannot read script '" + missing + "': No such file or directory\n");

    run = klot({"--headless", "--script", files.path("")});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err, "klot: cannot read script '" + files.path("") + "': Is a directory\n");

    const std::string bad = files.path("bad.txt");
    write_file(bad, "# fine so far\n0 key space\n3 jump\n");
    run = klot({"--headless", "--script", bad, "--state", files.path("state.json")});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err.rfind(bad + ":3: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    // The key line before the fault was valid, yet no state is saved: the script is refused before
    // play, not when frame 3 is reached.
    EXPECT_FALSE(file_exists(files.path("state.json")));
}

TEST_F(ProgramTest, EveryOrdinaryEndExitsWithZeroAndSavesTheState) {
    const std::string script = files.path("script.txt");
    write_file(script, "0 key space\n4 key escape\n");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        Input input;
        std::string bytes;
        std::string frames; // frames begun by the end
    };
    // A frame takes one byte of piped input: with "xa" the third frame finds the end, hence 3. In
    // the script, Escape is due after four frames and is read by the fifth, hence 5.
    const std::vector<Case> cases{
        // The pause of a piped run ends at once; the first frame reads "x", the second Escape.
        {"Escape on standard input", {"--headless"}, Input::pipe, "x\x1b", "2"},
        {"end of standard input", {"--headless"}, Input::pipe, "xa", "3"},
        {"Escape in a script", {"--headless", "--script", script}, Input::none, "", "5"},
        {"a script that runs out in a pause", {"--headless"}, Input::none, "", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = files.path("state.json");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--clock", "12:00:00.50", "--state", state,
                                           "--screenshot", files.path("screen.png")});
        const ProgramRun run = klot(arguments, c.input, c.bytes);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.err, "");
        // The comma and line break close the number, so that an expected 2 does not match 20.
        EXPECT_NE(read_file(state).find("\"frames\": " + c.frames + ",\n"), std::string::npos)
            << read_file(state);
        EXPECT_TRUE(file_exists(files.path("screen.png")));
        std::remove(state.c_str());
    }
}

TEST_F(ProgramTest, MaxFramesEndsALongRunWithZero) {
    // At a byte a frame, 2000 bytes outlast 500 frames, so the limit ends the run and not the end
    // of input. The 120 below is the character code of 'x'.
    const ProgramRun run =
        klot({"--headless", "--max-frames", "500", "--state", files.path("state.json")},
             Input::pipe, std::string(2000, 'x'));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(read_file(files.path("state.json")).find("\"key_text\": [120],"), std::string::npos);
}

TEST_F(ProgramTest, AWindowThatCannotOpenIsARunTimeErrorWithAHint) {
    if (!WINDOW_BUILT) {
        GTEST_SKIP() << "this klot was built without a window";
    }
    // Forcing SDL's x11 driver keeps it from falling back on one that needs no display server.
    ProgramCall call;
    call.arguments = {"--state", files.path("state.json")};
    // No display server to reach: the window cannot open, as on a machine without one.
    call.environment = {
        {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "x11"}};
    const ProgramRun run = run_program(KLOT_BINARY, call);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, std::string{runtime::NO_DISPLAY_HINT} +
                           "\nIllegal function call in module KLOT     at address 0001:0001\n");
    // The state is saved even though no window opened, unlike after a refused command line.
    EXPECT_TRUE(file_exists(files.path("state.json")));
}

} // namespace
} // namespace klot::testing
