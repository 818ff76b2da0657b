// SIGINT, SIGTERM and SIGHUP end a running program cleanly: exit status 0, and every file it
// was asked for whole, with no temporary file left beside it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "backends/headless/headless_platform.h"
#include "files/png_file.h"
#include "platform/quit_signal.h"
#include "session/backend_options.h"
#include "support/output_files.h"
#include "support/run_program.h"
#include "support/virtual_display.h"

namespace klot::testing {
namespace {

using namespace std::chrono_literals;
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The program running beside the test, its standard input a pipe the test holds open.
class RunningProgram {
  public:
    RunningProgram(const std::vector<std::string>& arguments, const Environment& environment,
                   const std::string& log_path, int ignored_signal = 0) {
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            start(arguments, environment, log_path, input[0], ignored_signal);
        }
        ::close(input[0]);
        input_ = input[1];
    }
    ~RunningProgram() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            wait_exit(5s);
        }
        if (input_ >= 0) {
            ::close(input_);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return pid_ > 0; }
    void type(const std::string& bytes) const {
        EXPECT_EQ(::write(input_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void signal(int number) const { ::kill(pid_, number); }

    // The exit status (-1 when a signal ended it), or nothing while it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            } else if (std::chrono::steady_clock::now() >= end) {
                break;
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        return status_;
    }

    // Whether the program sits waiting for its standard input, as the kernel shows it: in a
    // read of it, or in the key poll before that read (headless, nothing else polls).
    bool waiting_for_input() const {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
        long number = -1;
        std::string first_argument;
        file >> number >> first_argument;
        if (number == SYS_read) {
            return first_argument == "0x0";
        }
#ifdef SYS_poll
        if (number == SYS_poll) {
            return true;
        }
#endif
        return number == SYS_ppoll;
    }

  private:
    // In the child: the signals as a terminal's shell leaves them, then the program.
    [[noreturn]] static void start(const std::vector<std::string>& arguments,
                                   const Environment& environment, const std::string& log_path,
                                   int input, int ignored_signal) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int number : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(number, number == ignored_signal ? SIG_IGN : SIG_DFL);
        }
        ::dup2(input, STDIN_FILENO);
        const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        for (const auto& [name, value] : environment) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        std::vector<char*> argv{const_cast<char*>(KLOT_BINARY)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(KLOT_BINARY, argv.data());
        ::_exit(127);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> status_;
};

// Where the signal finds the program.
enum class Moment {
    play,  // headless, blocked reading a standard input that stays open
    pause, // in a window, waiting at the title for a key
};

struct SignalCase {
    const char* name;
    int signal;
    Moment moment;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class SignalTest : public ::testing::TestWithParam<SignalCase> {
  protected:
    std::string log() const { return read_file(logs.path("klot.log")); }
    bool window_shown() const {
        ProgramCall call;
        call.arguments = {"-name", "Z U B I - K L O T"};
        call.environment = {{"DISPLAY", display->name()}};
        call.time_limit_seconds = 10;
        return run_program(*xwininfo, call).exit_status == 0;
    }

    TemporaryDirectory files;
    TemporaryDirectory logs;
    std::optional<VirtualDisplay> display;
    std::optional<std::string> xwininfo;
};

TEST_P(SignalTest, EndsCleanlyWithEveryFileWhole) {
    const SignalCase& c = GetParam();
    std::vector<std::string> arguments{"--clock",      "12:00:00.50",
                                       "--record",     files.path("session.txt"),
                                       "--state",      files.path("state.json"),
                                       "--screenshot", files.path("screen.png")};
    Environment environment;
    if (c.moment == Moment::play) {
        arguments.insert(arguments.begin(), "--headless");
    } else {
        // Headless pauses never block: only a window waits at the title.
        if (!WINDOW_BUILT) {
            GTEST_SKIP() << "a pause needs a window: this klot was built without one";
        }
        xwininfo = program_on_path("xwininfo");
        if (!program_on_path("Xvfb") || !xwininfo) {
            GTEST_SKIP() << "a pause needs a window: Xvfb or xwininfo is not installed";
        }
        display.emplace();
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
        environment = {{"DISPLAY", display->name()},
                       {"WAYLAND_DISPLAY", std::nullopt},
                       {"SDL_VIDEODRIVER", std::nullopt},
                       {"SDL_AUDIODRIVER", "dummy"},
                       {"ASAN_OPTIONS", asan_options_without_leak_checks()}};
    }
    RunningProgram klot(arguments, environment, logs.path("klot.log"));
    ASSERT_TRUE(klot.started());
    if (c.moment == Moment::play) {
        klot.type("xa"); // two frames read these; the third waits for more
        // Without /proc's view of system calls, a second is ample to get there.
        if (!eventually([&] { return klot.waiting_for_input(); }, 10s)) {
            std::this_thread::sleep_for(1s);
        }
    } else {
        ASSERT_TRUE(eventually([&] { return window_shown(); }, 10s)) << log();
        std::this_thread::sleep_for(300ms);
    }
    klot.signal(c.signal);
    ASSERT_EQ(klot.wait_exit(10s), 0) << log();
    EXPECT_EQ(log(), "");

    for (const auto& [name, check] :
         std::vector<std::pair<std::string, FileCheck>>{{"session.txt", FileCheck::recording},
                                                        {"state.json", FileCheck::state_json},
                                                        {"screen.png", FileCheck::png}}) {
        EXPECT_EQ(check_file(files.path(name), check), "");
    }
    EXPECT_EQ(folder_entries(files.path("")),
              (std::vector<std::string>{"screen.png", "session.txt", "state.json"}));
    const std::string state = read_file(files.path("state.json"));
    if (c.moment == Moment::play) {
        EXPECT_EQ(json_field(state, "frames"), "3"); // the third frame had begun
        EXPECT_EQ(json_field(state, "key_text"), "[97]");
    } else {
        EXPECT_EQ(json_field(state, "frames"), "0"); // still at the title
        const files::IndexedImage shot = files::load_png_indices(files.path("screen.png"));
        const files::IndexedImage title =
            files::load_png_indices(std::string{KLOT_FIXTURES} + "/game/title.png");
        EXPECT_TRUE(shot.indices == title.indices) << "the screenshot is not the title screen";
        EXPECT_FALSE(window_shown()) << "the window outlived the program";
    }
}

INSTANTIATE_TEST_SUITE_P(EverySignal, SignalTest,
                         ::testing::Values(SignalCase{"interrupt_in_play", SIGINT, Moment::play},
                                           SignalCase{"terminate_in_play", SIGTERM, Moment::play},
                                           SignalCase{"hangup_in_play", SIGHUP, Moment::play},
                                           SignalCase{"interrupt_in_pause", SIGINT, Moment::pause},
                                           SignalCase{"terminate_in_pause", SIGTERM, Moment::pause},
                                           SignalCase{"hangup_in_pause", SIGHUP, Moment::pause}),
                         [](const auto& param_info) { return std::string{param_info.param.name}; });

// Started under nohup, the program keeps ignoring hangups; other signals still end it.
TEST(IgnoredSignal, StaysIgnored) {
    TemporaryDirectory files;
    RunningProgram klot({"--headless", "--state", files.path("state.json")}, {},
                        files.path("klot.log"), SIGHUP);
    ASSERT_TRUE(klot.started());
    klot.type("x");
    if (!eventually([&] { return klot.waiting_for_input(); }, 10s)) {
        std::this_thread::sleep_for(1s);
    }
    klot.signal(SIGHUP);
    EXPECT_EQ(klot.wait_exit(500ms), std::nullopt) << "a hangup ended the program under nohup";
    klot.signal(SIGTERM);
    EXPECT_EQ(klot.wait_exit(10s), 0);
    EXPECT_EQ(check_file(files.path("state.json"), FileCheck::state_json), "");
}

bool readable(int descriptor) {
    pollfd watched{descriptor, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

// A quit signal that lands after the frame's look at the flag, just before the read of standard
// input, must not leave the read waiting for a byte that may never come: the descriptor it
// waits on beside standard input turns readable, and a read with the flag up returns at once.
TEST(QuitSignal, WakesAReadOfStandardInput) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int input[2];
            if (::pipe(input) != 0 || ::dup2(input[0], STDIN_FILENO) < 0) {
                std::_Exit(2);
            }
            ::alarm(10); // a read that waits for ever ends the child by SIGALRM
            platform::install_quit_signals();
            const int wake = platform::quit_signal_descriptor();
            if (wake < 0 || readable(wake) || platform::quit_signalled()) {
                std::_Exit(4);
            }
            std::raise(SIGTERM);
            if (!readable(wake) || !platform::quit_signalled()) {
                std::_Exit(5);
            }
            const session::BackendOptions no_options;
            backends::HeadlessPlatform machine{no_options};
            std::_Exit(machine.read_input_byte() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

std::size_t count_of(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

// Killed outright mid-match, the program leaves its recording's side file holding whole lines
// that replay and verify, and the file that was at the target before, as it was.
TEST(Killed, TheSideFileVerifiesAndTheOldRecordingIsKept) {
    TemporaryDirectory files;
    const std::string target = files.path("session.txt");
    const std::string side = target + ".partial";
    const std::string old_recording = "klot-recording 2\nclock 01:02:03.04\n0 key space\n9 end\n";
    write_file(target, old_recording);
    RunningProgram klot({"--headless", "--clock", "12:00:00.50", "--record", target}, {},
                        files.path("klot.log"));
    ASSERT_TRUE(klot.started());
    std::string keys;
    for (int i = 0; i < 1500; ++i) {
        keys += "azxx"[i % 4];
    }
    klot.type(keys); // one frame a byte: 25 seconds of play, a check at least every second
    ASSERT_TRUE(eventually([&] { return count_of(read_file(side), " check ") >= 10; }, 20s))
        << read_file(files.path("klot.log"));
    klot.signal(SIGKILL);
    ASSERT_EQ(klot.wait_exit(10s), -1);
    EXPECT_EQ(read_file(target), old_recording);

    const std::string text = read_file(side);
    ASSERT_TRUE(text.ends_with('\n'));
    ProgramCall verify;
    verify.arguments = {"--verify", side};
    const ProgramRun verified = run_program(KLOT_BINARY, verify);
    EXPECT_EQ(verified.exit_status, 4) << verified.err;
    EXPECT_EQ(verified.err.rfind(side + ": the recording stops without its end line; ", 0), 0u)
        << verified.err;
    // Every check that reached the file was compared, and agreed.
    EXPECT_NE(
        verified.err.find("; " + std::to_string(count_of(text, " check ")) + " checks agreed"),
        std::string::npos)
        << verified.err;
    ProgramCall replay;
    replay.arguments = {"--headless", "--script", side, "--state", files.path("state.json")};
    const ProgramRun replayed = run_program(KLOT_BINARY, replay);
    EXPECT_EQ(replayed.exit_status, 0) << replayed.err;
    EXPECT_EQ(check_file(files.path("state.json"), FileCheck::state_json), "");
}

// Killed while it waits for standard input after the key that left the title, the program
// leaves a side file that holds that key with the check it led to: every check it holds
// verifies.
TEST(Killed, AtTheFirstWaitForInputTheSideFileHoldsWhatItsCheckNeeds) {
    TemporaryDirectory files;
    const std::string target = files.path("session.txt");
    const std::string side = target + ".partial";
    RunningProgram klot({"--headless", "--record", target}, {}, files.path("klot.log"));
    ASSERT_TRUE(klot.started());
    klot.type(" ");
    ASSERT_TRUE(
        eventually([&] { return read_file(side).find(" check ") != std::string::npos; }, 10s))
        << read_file(files.path("klot.log"));
    // Without /proc's view of system calls, a second is ample to get there.
    if (!eventually([&] { return klot.waiting_for_input(); }, 10s)) {
        std::this_thread::sleep_for(1s);
    }
    klot.signal(SIGKILL);
    ASSERT_EQ(klot.wait_exit(10s), -1);
    const std::string text = read_file(side);
    EXPECT_NE(text.find("\n0 input 20\n"), std::string::npos) << text;
    ProgramCall verify;
    verify.arguments = {"--verify", side};
    const ProgramRun verified = run_program(KLOT_BINARY, verify);
    EXPECT_EQ(verified.exit_status, 4) << verified.err;
    EXPECT_EQ(verified.err, side + ": the recording stops without its end line; " +
                                std::to_string(count_of(text, " check ")) +
                                " checks agreed up to frame 0\n");
}

// A side file with nothing but its header may be one a run still writes: a second run to the
// same file refuses it rather than taking it for one left behind.
TEST(Killed, ASideFileARunStillWritesIsNotReplaced) {
    TemporaryDirectory files;
    const std::string target = files.path("session.txt");
    const std::string side = target + ".partial";
    RunningProgram first({"--headless", "--record", target}, {}, files.path("klot.log"));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(eventually([&] { return read_file(side).ends_with("\n"); }, 10s));
    ProgramCall second;
    second.arguments = {"--headless", "--record", target};
    const ProgramRun refused = run_program(KLOT_BINARY, second);
    EXPECT_EQ(refused.exit_status, 2) << refused.err;
    EXPECT_EQ(refused.err, "klot: cannot write recording: '" + side +
                               "' holds a recording that was cut short; move it away or remove "
                               "it\n");
    first.type(" ");
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_exit(10s), 0) << read_file(files.path("klot.log"));
    EXPECT_EQ(check_file(target, FileCheck::recording), "");
    EXPECT_FALSE(file_exists(side));
}

// A signal while the script is still being read ends the run as any other: with its outputs.
TEST(QuitSignal, WhileTheScriptIsReadEndsWithTheOutputs) {
    TemporaryDirectory files;
    const std::string script = files.path("script.fifo");
    ASSERT_EQ(::mkfifo(script.c_str(), 0600), 0);
    RunningProgram klot({"--headless", "--script", script, "--state", files.path("state.json")}, {},
                        files.path("klot.log"));
    ASSERT_TRUE(klot.started());
    const int writer = ::open(script.c_str(), O_WRONLY | O_CLOEXEC); // once klot reads it
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "0 key space\n1 ke", 17), 17); // the rest never comes
    std::this_thread::sleep_for(200ms);
    klot.signal(SIGTERM);
    EXPECT_EQ(klot.wait_exit(10s), 0) << read_file(files.path("klot.log"));
    ::close(writer);
    EXPECT_EQ(read_file(files.path("klot.log")), "");
    EXPECT_EQ(check_file(files.path("state.json"), FileCheck::state_json), "");
}

} // namespace
} // namespace klot::testing
