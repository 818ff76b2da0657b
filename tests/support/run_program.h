#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klot::testing {

// What a finished child program left: its exit status (-1 when a signal ended it, or when it
// ran past the time limit and was killed) and everything it wrote.
struct ProgramRun {
    int exit_status = -1;
    std::string out;
    std::string err;
};

enum class Input { none, pipe }; // none: standard input is /dev/null

struct ProgramCall {
    std::vector<std::string> arguments; // after the program name
    Input input = Input::none;
    std::string input_bytes; // written to the pipe, which is then closed
    // Variables to set (a value) or to remove (no value) in the child's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    int time_limit_seconds = 120;
};

// Runs program as a child process, standard output and error captured into memory.
ProgramRun run_program(const std::string& program, const ProgramCall& call);

// A child program that runs beside the test, its standard output and error going into the
// files given, which the test may read while it runs. Killed at destruction if still running.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::string& program, const ProgramCall& call,
                      const std::string& out_path, const std::string& err_path);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    int pid() const { return pid_; }
    void kill(int signal);
    // Its exit status once it ends (-1 after a signal or past the limit, when it is killed).
    int wait(int limit_seconds);

  private:
    int pid_ = -1;
    bool ended_ = false;
};

// The folder for temporary files: TMPDIR, which the build points into its own folder for the
// tests, else /tmp.
std::string temporary_folder();

// A fresh empty directory for one test's files, removed with everything in it at destruction.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    std::string path(const std::string& name) const { return root_ + "/" + name; }

  private:
    std::string root_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

// Points standard input at a file (or /dev/null) for one test, and back again after it.
class StandardInputFrom {
  public:
    explicit StandardInputFrom(const std::string& path);
    ~StandardInputFrom();
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;

  private:
    int saved_;
};

// Checks condition every 20 ms until it holds (true) or the limit has passed (false).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

} // namespace klot::testing
