/*
 * Starts programs for the tests with a chosen environment, folder and output file, and sees to it
 * that they end. A Child holds the process id and, once the process has been reaped, its exit
 * status; both together decide whether it counts as running, which guards signalling, waiting and
 * the destructor. The two tool helpers build a Spawn, wait up to 20 seconds and leave an
 * overrunning tool to the destructor.
 */
#include "support/child_process.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace klot::testing {

using namespace std::chrono_literals;

namespace {

// Copies this process's environment, then applies the changes in order: the old entry goes, and a
// new one is added only if there is a value, so nullopt unsets a variable. The = in the prefix
// keeps a change to DISPLAY from also removing DISPLAY_NUMBER=1.
std::vector<std::string>
environment_with(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    for (const auto& [name, value] : changes) {
        const std::string prefix = name + "=";
        std::erase_if(environment,
                      [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (value) {
            environment.push_back(name + "=" + *value);
        }
    }
    return environment;
}

} // namespace

Child::Child(const Spawn& spawn) {
    std::vector<std::string> environment = environment_with(spawn.environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string output = spawn.output_path.empty() ? "/dev/null" : spawn.output_path;
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // here, and both streams share one file offset instead of overwriting each other. The folder
    // change comes later still, which leaves a relative output path relative to the parent's
    // folder.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!spawn.directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, spawn.directory.c_str());
    }
    // Signals the test sends must reach the child as a terminal's would.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the set of default signals is ignored, and the child would inherit an
    // ignored SIGINT or SIGTERM.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const auto& argument : spawn.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // envp only points into the strings of environment, so that vector must stay unchanged until
    // the spawn call returns.
    for (auto& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
        // The id is unspecified after a failed spawn; -1 makes started() false and turns later
        // signals and waits into no-ops.
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

Child::~Child() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        // Reaps the killed child so that it doesn't linger as a zombie.
        wait_exit(5s);
    }
}

void Child::signal(int number) const {
    // The guard matters: kill with -1 would signal every process it may, and the id of a reaped
    // child may already belong to another process.
    if (running()) {
        ::kill(pid_, number);
    }
}

// Checks at least once, even with a limit of zero, then every 5 ms. The status is kept because a
// child can be reaped only once; later calls return it at once.
std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    return status_;
}

int run_tool(std::vector<std::string> arguments, const std::string& display) {
    Spawn spawn;
    spawn.arguments = std::move(arguments);
    spawn.environment = {{"DISPLAY", display}};
    Child tool(spawn);
    return tool.wait_exit(20s).value_or(-1);
}

std::string tool_output(std::vector<std::string> arguments, const std::string& display,
                        const std::string& scratch_path) {
    Spawn spawn;
    spawn.arguments = std::move(arguments);
    spawn.environment = {{"DISPLAY", display}};
    spawn.output_path = scratch_path;
    {
        Child tool(spawn);
        // An empty optional also differs from 0, so a tool that overran or never started gives the
        // empty result too.
        if (tool.wait_exit(20s) != 0) {
            return "";
        }
    }
    std::ifstream file(scratch_path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), {}};
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

} // namespace klot::testing
