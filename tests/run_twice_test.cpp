/*
 * Checks that nothing a run leaves behind in the process reaches the next run. The reference is
 * the rally script played by a child process. The same script is then played inside the test
 * process through runtime::run, after other runs there, and exit status, state and screen must
 * equal the child's. Both ways take the same arguments, apart from the names of the output files.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/entry.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

// Standard input as /dev/null, as for the child runs: the keys after the script's last line
// come from nowhere.
int run_here(std::vector<std::string> arguments) {
    const StandardInputFrom no_input("/dev/null");
    std::vector<char*> argv{const_cast<char*>("klot")};
    for (std::string& argument : arguments) {
        // The pointers lead into the strings of the by-value parameter, which stays unchanged and
        // alive until run returns.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The closing null pointer is part of argv but not of the count, hence the minus one.
    return runtime::run(static_cast<int>(argv.size() - 1), argv.data());
}

struct Outcome {
    int exit_status;
    std::string state;
    std::string screen;
};

class RunTwiceTest : public ::testing::Test {
  protected:
    std::vector<std::string> arguments(const std::string& script, const std::string& name) const {
        return {"--headless",
                "--clock",
                "12:00:00.50",
                "--script",
                script,
                "--max-frames",
                "900",
                "--state",
                files.path(name + ".json"),
                "--screenshot",
                files.path(name + ".png")};
    }
    Outcome outcome(int exit_status, const std::string& name) const {
        return {exit_status, read_file(files.path(name + ".json")),
                read_file(files.path(name + ".png"))};
    }
    Outcome in_this_process(const std::string& script, const std::string& name) {
        // The run is an argument of outcome, so it has finished before outcome reads the files it
        // wrote.
        return outcome(run_here(arguments(script, name)), name);
    }
    Outcome in_a_fresh_process(const std::string& script, const std::string& name) {
        ProgramCall call;
        call.arguments = arguments(script, name);
        return outcome(run_program(KLOT_BINARY, call).exit_status, name);
    }
    TemporaryDirectory files;
};

void expect_same(const Outcome& run, const Outcome& fresh) {
    EXPECT_EQ(run.exit_status, fresh.exit_status);
    EXPECT_EQ(run.state, fresh.state);
    EXPECT_TRUE(run.screen == fresh.screen) << "the screens differ";
}

const std::string RALLY = std::string{KLOT_FIXTURES} + "/scripts/rally.txt";

TEST_F(RunTwiceTest, TheSameScriptTwiceInOneProcessPlaysAsAFreshProcess) {
    const Outcome fresh = in_a_fresh_process(RALLY, "fresh");
    ASSERT_EQ(fresh.exit_status, 0);
    // Makes sure the reference played all 900 frames; equal but early ends would prove little.
    ASSERT_NE(fresh.state.find("\"frames\": 900,"), std::string::npos) << fresh.state;
    const Outcome first = in_this_process(RALLY, "first");
    // The second run is the one that starts on what the first left behind.
    const Outcome second = in_this_process(RALLY, "second");
    expect_same(first, fresh);
    expect_same(second, fresh);
}

// Runs that end in other ways leave other state behind: a half-played rally, a text cursor
// moved by the error report, a generator drawn further, call counts raised.
TEST_F(RunTwiceTest, ARunAfterAnyEndStartsFromAFreshMachine) {
    const Outcome fresh = in_a_fresh_process(RALLY, "fresh");
    struct Case {
        const char* name;
        std::string script;
        int exit_status;
    };
    const std::vector<Case> cases{
        {"escape mid-rally", "0 key space\n30 key a\n60 key escape\n", 0},
        {"frames run out", "0 key space\n5 key z\n", 0},
        {"never past the title", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string script = files.path("before.txt");
        write_file(script, c.script);
        // The script with Escape ends itself; the other two last until the limit of 900 frames set
        // in arguments. The rally that follows must not show the difference.
        EXPECT_EQ(run_here(arguments(script, "before")), c.exit_status);
        expect_same(in_this_process(RALLY, "after"), fresh);
    }
}

} // namespace
} // namespace klot::testing
