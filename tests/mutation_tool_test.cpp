// The mutation pass's runs: each build or test run is a session of its own, and whatever it
// started is ended with it, on a time limit or after it finished, those processes that left
// its process group too.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/virtual_display.h"

namespace klot::testing {
namespace {

const std::string TOOL =
    (std::filesystem::path(KLOT_DATA).parent_path() / "tools/mutate.py").string();

// Runs COMMAND through the tool's sessions with a time limit, then prints the exit status it
// reported ("None" when the limit ended it).
constexpr const char* DRIVER = R"(
import sys, types
# The tool is a script, not an installed module: its text runs as a module of its own.
mutate = sys.modules["mutate"] = types.ModuleType("mutate")
mutate.__file__ = sys.argv[1]
with open(sys.argv[1]) as source:
    exec(compile(source.read(), sys.argv[1], "exec"), mutate.__dict__)
print(mutate.SESSIONS.run(["bash", "-c", sys.argv[3]], ".", timeout=float(sys.argv[2])))
)";

// The processes whose command line holds the marker.
std::vector<std::string> processes_marked(const std::string& marker) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string command_line = read_file(entry.path().string() + "/cmdline");
        if (command_line.find(marker) != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

struct RunCase {
    const char* name;
    const char* limit_seconds;
    const char* command; // MARK stands for a child marked as this test's
    const char* printed;
};

TEST(MutationTool, EndsEveryProcessARunStartedWhenTheRunEnds) {
    const std::vector<RunCase> cases{
        {"a run out of time, its children in their own process group too", "1",
         "MARK & (set -m; MARK & wait) & wait", "None\n"},
        {"a run that ended, leaving a child behind", "30", "MARK & exit 3", "3\n"},
    };
    const auto python = program_on_path("python3");
    ASSERT_TRUE(python) << "no python3";
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A mark no other process carries: this test's process and the case.
        const std::string marker = "klot-mutation-test-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(&c - cases.data());
        std::string command = c.command;
        for (std::size_t at; (at = command.find("MARK")) != std::string::npos;) {
            command.replace(at, 4, "(exec -a " + marker + " sleep 300)"); // its name is the mark
        }
        ProgramCall call;
        call.arguments = {"-c", DRIVER, TOOL, c.limit_seconds, command};
        call.environment = {{"PYTHONDONTWRITEBYTECODE", "1"}};
        const ProgramRun run = run_program(*python, call);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.out, c.printed) << run.err;
        const std::vector<std::string> left = processes_marked(marker);
        EXPECT_EQ(left, std::vector<std::string>{});
        for (const std::string& pid : left) { // a failed case leaves nothing running either
            ::kill(std::stoi(pid), SIGKILL);
        }
    }
}

} // namespace
} // namespace klot::testing
