/*
 * Runs programs for the tests as child processes by fork and exec, either to completion with
 * run_program or beside the test with BackgroundProgram. Both go through exec_child, which wires
 * up the standard streams and the environment, and both end in wait_with_limit, which reaps the
 * child or kills it at the deadline. Output goes into files, not pipes, so a child that writes a
 * lot never blocks on a reader. The rest supports this: temporary folders, whole-file reading and
 * writing, polling for a condition and swapping standard input. A namespace-scope object redirects
 * the home variables before main, and children inherit them.
 */
#include "support/run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace klot::testing {

namespace {

// Every program a test starts gets a home of this test process's own: the settings a window
// remembers and the screenshots it saves land there, never in the developer's home, and one
// test's window never opens as another left it (ctest runs each test in a process of its own).
class PrivateHome {
  public:
    PrivateHome() {
        // A death test's child, the test program started anew, keeps its parent's home: it
        // ends without removing anything.
        if (std::getenv(OWNER) != nullptr) {
            return;
        }
        // Created only here, so a process that returned above owns no folder and has nothing to
        // remove at exit.
        root_.emplace();
        ::setenv(OWNER, root_->path("").c_str(), 1);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const std::string folder = root_->path(name);
            std::filesystem::create_directory(folder);
            ::setenv(name, folder.c_str(), 1);
        }
    }

  private:
    static constexpr const char* OWNER = "KLOT_TEST_PRIVATE_HOME";
    std::optional<TemporaryDirectory> root_;
};

// Its constructor changes this process's own environment, which execv hands on. A call's own
// environment entries are applied later, in the child, and so win over these folders.
const PrivateHome PRIVATE_HOME;

// A file the child writes one of its streams into; read back once the child has ended.
class CaptureFile {
  public:
    CaptureFile() {
        // mkstemp replaces the six X characters in place, so name must be a writable string and
        // holds the real path only afterwards.
        std::string name = temporary_folder() + "/klot-capture-XXXXXX";
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        path_ = name;
    }
    ~CaptureFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    // Opens the file anew by its path, so reading starts at the beginning wherever the child's
    // writes left the shared offset of fd_.
    std::string contents() const { return read_file(path_); }

  private:
    int fd_ = -1;
    std::string path_;
};

// Runs in the forked child and never returns. If execv fails the child ends with status 127, which
// the parent sees as an ordinary exit status. It uses _exit because a normal exit would run the
// destructors of static objects copied from the parent, and PRIVATE_HOME's would delete the folder
// the parent is still using.
[[noreturn]] void exec_child(const std::string& program, const ProgramCall& call, int input_fd,
                             int out_fd, int err_fd) {
    ::dup2(input_fd, STDIN_FILENO);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    for (const auto& [name, value] : call.environment) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : call.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Writes all the bytes, then closes fd so that the child sees end of file. One write may take only
// part of them, so done tracks the position: of 100 bytes with 60 taken, the next call offers the
// last 40.
void feed(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            break; // the child closed its end: what it did not read does not matter
        }
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
}

// Polls with WNOHANG, since a plain waitpid has no time limit. An exit with status 3 gives 3,
// while an end by a signal gives -1. Past the deadline the child is killed and then waited for
// once more, so that no zombie remains.
int wait_with_limit(pid_t child, int limit_seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

ProgramRun run_program(const std::string& program, const ProgramCall& call) {
    // Without this, writing to a child that has already closed its input would end the test
    // process; ignored, the write fails and feed stops.
    std::signal(SIGPIPE, SIG_IGN);
    CaptureFile out;
    CaptureFile err;
    int input[2] = {-1, -1};
    if (call.input == Input::pipe) {
        if (::pipe(input) != 0) {
            throw std::runtime_error("pipe failed");
        }
    } else {
        input[0] = ::open("/dev/null", O_RDONLY);
    }
    pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // The child must drop its copy of the write end, or its own standard input would never
        // reach end of file.
        if (input[1] >= 0) {
            ::close(input[1]);
        }
        exec_child(program, call, input[0], out.fd(), err.fd());
    }
    ::close(input[0]);
    if (input[1] >= 0) {
        feed(input[1], call.input_bytes);
    }
    // The files are read only after the child has ended, so they hold everything it wrote.
    ProgramRun run;
    run.exit_status = wait_with_limit(child, call.time_limit_seconds);
    run.out = out.contents();
    run.err = err.contents();
    return run;
}

BackgroundProgram::BackgroundProgram(const std::string& program, const ProgramCall& call,
                                     const std::string& out_path, const std::string& err_path) {
    const int input = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input < 0 || out < 0 || err < 0) {
        throw std::runtime_error("cannot open the background program's files");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        exec_child(program, call, input, out, err);
    }
    ::close(input);
    ::close(out);
    ::close(err);
}

// Kills before waiting, because wait sets ended_ and kill does nothing from then on.
BackgroundProgram::~BackgroundProgram() {
    if (!ended_) {
        kill(SIGKILL);
        wait(10);
    }
}

void BackgroundProgram::kill(int signal) {
    if (!ended_) {
        ::kill(pid_, signal);
    }
}

// ended_ is set for good, since the child is reaped here whether it exits or is killed at the
// limit. A later kill then cannot signal an unrelated process that was given the same pid.
int BackgroundProgram::wait(int limit_seconds) {
    ended_ = true;
    return wait_with_limit(pid_, limit_seconds);
}

std::string temporary_folder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return "/tmp";
    }
    std::filesystem::create_directories(folder, error); // the build's, if a clean removed it
    return folder.string();
}

TemporaryDirectory::TemporaryDirectory() {
    std::string name = temporary_folder() + "/klot-test-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = name;
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// The condition is checked before the clock, so it is tried at least once, even with a limit of
// zero.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The duplicate in saved_ keeps the original input open while descriptor 0 points at the file; the
// destructor puts it back.
StandardInputFrom::StandardInputFrom(const std::string& path) : saved_(::dup(STDIN_FILENO)) {
    const int file = ::open(path.c_str(), O_RDONLY);
    ::dup2(file, STDIN_FILENO);
    ::close(file);
}

StandardInputFrom::~StandardInputFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
}

} // namespace klot::testing
