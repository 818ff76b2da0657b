/*
 * Checks that two runs executing at once in one process do not disturb each other. Each input is
 * first played by the built binary as a process of its own, and the files it writes become the
 * reference. The same inputs are then played on two threads through the runtime's entry point,
 * over three rounds, and the files are compared. Both routes get their command lines from one
 * helper, so the two sides differ only in their output names.
 */
#include <array>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/entry.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

// One headless run's command line, its outputs named after tag in folder.
std::vector<std::string> run_arguments(const TemporaryDirectory& folder, const std::string& tag,
                                       const std::vector<std::string>& input) {
    std::vector<std::string> arguments{"--headless",
                                       "--state",
                                       folder.path(tag + ".json"),
                                       "--screenshot",
                                       folder.path(tag + ".png"),
                                       "--record",
                                       folder.path(tag + ".rec")};
    arguments.insert(arguments.end(), input.begin(), input.end());
    return arguments;
}

// Takes the arguments by value because argv points into these strings, which have to stay alive
// and unmoved until runtime::run returns.
int run_in_this_process(std::vector<std::string> arguments) {
    // The program name goes in before the pointers are taken, since a later insert could move the
    // strings.
    arguments.insert(arguments.begin(), "klot");
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    // The closing null is the argv convention and is left out of the count passed to run.
    argv.push_back(nullptr);
    return runtime::run(static_cast<int>(arguments.size()), argv.data());
}

// Standard output goes to /dev/null for the guard's life: the runs' bells are no test output.
class QuietStandardOutput {
  public:
    // The duplicate keeps the original output open, so that the destructor can put it back.
    QuietStandardOutput() : saved_(::dup(STDOUT_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStandardOutput() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same descriptor a second time.
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

  private:
    int saved_;
};

// Two runs at once on two threads of one process write, byte for byte, the state, screenshot
// and recording that the same runs write as two processes.
TEST(RunsSideBySideTest, TwoRunsOnTwoThreadsWriteWhatTwoProcessesWrite) {
    const std::string fixtures = KLOT_FIXTURES;
    const std::array<std::vector<std::string>, 2> inputs{
        std::vector<std::string>{"--script", fixtures + "/scripts/rally.txt", "--clock",
                                 "07:15:42.31", "--max-frames", "3000"},
        std::vector<std::string>{"--computer", "both", "--clock", "23:59:59.99", "--max-frames",
                                 "4000"}};
    TemporaryDirectory files;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ProgramCall call;
        call.arguments = run_arguments(files, "process" + std::to_string(i), inputs.at(i));
        const ProgramRun process = run_program(KLOT_BINARY, call);
        // The comparisons below need these files, so a failed reference run ends the test here.
        ASSERT_EQ(process.exit_status, 0) << process.err;
    }
    for (int round = 0; round < 3; ++round) {
        // -1 is no success status, so a slot that no thread filled fails the check below.
        std::array<int, 2> statuses{-1, -1};
        {
            // Descriptor 1 belongs to the whole process, so the guard is set before the threads
            // start and lifted only after both are joined.
            const QuietStandardOutput quiet;
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                // i is captured by value because the loop goes on changing it. Each thread writes
                // only its own status, so no lock is needed.
                threads.emplace_back([&, i] {
                    statuses.at(i) = run_in_this_process(
                        run_arguments(files, "thread" + std::to_string(i), inputs.at(i)));
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            ASSERT_EQ(statuses.at(i), 0) << i;
            for (const char* kind : {".json", ".png", ".rec"}) {
                const std::string n = std::to_string(i);
                EXPECT_EQ(read_file(files.path("thread" + n + kind)),
                          read_file(files.path("process" + n + kind)))
                    << "run " << i << kind << " in round " << round;
            }
        }
    }
}

} // namespace
} // namespace klot::testing
