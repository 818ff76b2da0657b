#pragma once
// Child processes for the benchmarks that measure whole programs: start one, wait for it with
// its resource use, read its processor time, and an X server of the benchmark's own.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace klot::bench {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts a program with its output sent to /dev/null; -1 when it could not be started.
inline pid_t start_process(const std::vector<std::string>& arguments,
                           const Environment& environment = {}) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

struct Finished {
    int status = -1;          // the exit status, -1 when it did not exit
    long max_resident_kb = 0; // peak resident memory
};

inline Finished wait_process(pid_t child) {
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

inline Finished run_process(const std::vector<std::string>& arguments,
                            const Environment& environment = {}) {
    return wait_process(start_process(arguments, environment));
}

// Processor time (user and system) a running process has used so far, in seconds.
inline double processor_seconds(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')'); // the command name may hold spaces
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            user = std::stoull(field);
        } else if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A field of a running process's /proc status, such as "Threads"; 0 when it cannot be read.
inline long status_field(pid_t process, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(name + ":")) {
            return std::atol(line.c_str() + name.size() + 1);
        }
    }
    return 0;
}

inline bool program_exists(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Xvfb with one screen of the size given, on a display number it picks itself.
class XServer {
  public:
    explicit XServer(const std::string& size) {
        int ends[2];
        if (!program_exists("Xvfb") || ::pipe(ends) != 0) {
            return;
        }
        server_ = ::fork();
        if (server_ == 0) {
            ::close(ends[0]);
            const std::string fd = std::to_string(ends[1]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                     (size + "x24").c_str(), "-nolisten", "tcp", "-noreset", nullptr);
            ::_exit(127);
        }
        ::close(ends[1]);
        char number[16] = {};
        if (server_ > 0 && ::read(ends[0], number, sizeof number - 1) > 0) {
            name_ = ':';
            name_ += std::to_string(std::atoi(number)); // appended: GCC 12 warns wrongly on a sum
        }
        ::close(ends[0]);
    }
    ~XServer() {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // Empty when Xvfb is missing or did not start.
    const std::string& name() const { return name_; }

  private:
    pid_t server_ = -1;
    std::string name_;
};

} // namespace klot::bench
