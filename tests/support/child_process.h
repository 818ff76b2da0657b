#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace klot::testing {

struct Spawn {
    std::vector<std::string> arguments; // the program first
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::string directory;   // where it runs; empty: here
    std::string output_path; // standard output and error; empty: /dev/null
};

// A child process that is killed, if still running, when this goes away.
class Child {
  public:
    explicit Child(const Spawn& spawn);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    bool running() const { return started() && !status_; }
    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // The exit status (-1 when a signal ended it), or nothing while it still runs.
    std::optional<int> wait_exit(std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs an X tool on display until it ends; its exit status, -1 when it did not end in 20 s.
int run_tool(std::vector<std::string> arguments, const std::string& display);

// What an X tool printed on standard output, its last line break removed; empty on failure.
std::string tool_output(std::vector<std::string> arguments, const std::string& display,
                        const std::string& scratch_path);

} // namespace klot::testing
