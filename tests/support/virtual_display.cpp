#include "support/virtual_display.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace klot::testing {

std::optional<std::string> program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t colon = std::min(folders.find(':'), folders.size());
        const std::string candidate = std::string{folders.substr(0, colon)} + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        folders.remove_prefix(std::min(colon + 1, folders.size()));
    }
    return std::nullopt;
}

std::string asan_options_without_leak_checks() {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string text = options != nullptr ? options : "";
    return text + (text.empty() ? "" : ":") + "detect_leaks=0"; // the later setting counts
}

std::vector<std::pair<std::string, std::optional<std::string>>>
window_environment(const std::string& display, const std::string& home) {
    return {{"DISPLAY", display},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt},
            {"SDL_AUDIODRIVER", "dummy"},
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "config"},
            {"ASAN_OPTIONS", asan_options_without_leak_checks()}};
}

namespace {

// Whether a server listens on the display's abstract socket, which outlives a removed file.
bool abstract_socket_taken(const std::string& socket) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(socket.begin(), socket.end(), address.sun_path + 1); // a leading NUL: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket.size());
    const bool taken = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(probe);
    return taken;
}

// A display number no server holds: no live server listens on it and neither its lock file
// nor its socket file is there (our servers make neither, but a desktop's server may). Drawn
// at random from a wide range, so that tests starting together seldom meet, and the one
// whose server loses the number to another draws again.
std::string free_display_number() {
    std::random_device draw;
    std::uniform_int_distribution<int> range{1000, 30000};
    for (;;) {
        const std::string n = std::to_string(range(draw));
        const std::string lock = "/tmp/.X" + n + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + n;
        if (::access(lock.c_str(), F_OK) != 0 && ::access(socket.c_str(), F_OK) != 0 &&
            !abstract_socket_taken(socket)) {
            return n;
        }
    }
}

// What the server writes up to its line break, which comes in a write of its own: closed
// before it, the pipe makes that write fail, and the server ends with a fatal error.
std::string line_from(int pipe) {
    std::string line;
    for (char byte = 0;;) {
        const ssize_t got = ::read(pipe, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1 || byte == '\n') {
            return line;
        }
        line += byte;
    }
}

// Ends the server and waits for it: asked first, so that it removes what it made; killed when
// it does not end in time.
void stop_server(pid_t server) {
    ::kill(server, SIGTERM);
    for (int waited_ms = 0; waited_ms < 5000; waited_ms += 5) {
        if (::waitpid(server, nullptr, WNOHANG) == server) {
            return;
        }
        ::usleep(5000);
    }
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
}

} // namespace

VirtualDisplay::VirtualDisplay(std::string screen) : screen_(std::move(screen)) {
    // Two servers may try the same number at once; the kernel lets one bind its socket, and the
    // other tries again.
    constexpr int ATTEMPTS = 10;
    for (int attempt = 0; attempt < ATTEMPTS && name_.empty(); ++attempt) {
        start_server();
    }
}

void VirtualDisplay::start_server() {
    const auto xvfb = program_on_path("Xvfb");
    int ends[2];
    if (!xvfb || ::pipe(ends) != 0) {
        return;
    }
    std::string display = ":";
    display += free_display_number(); // appended: GCC 12 warns wrongly on a ":" + string
    const pid_t test = ::getpid();
    server_ = ::fork();
    if (server_ == 0) {
        // A test that dies of a signal or a time limit still ends its server properly.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != test) {
            ::_exit(127);
        }
        ::close(ends[0]);
        const std::string fd = std::to_string(ends[1]);
        // Clients reach the server on its abstract socket alone, which leaves no file in
        // /tmp/.X11-unix and goes with the process however it ends; -noreset keeps the keymap
        // a test set when its last client leaves.
        std::vector<const char*> argv{
            xvfb->c_str(),   display.c_str(), "-displayfd", fd.c_str(),  "-screen", "0",
            screen_.c_str(), "-nolisten",     "tcp",        "-nolisten", "unix",    "-noreset"};
        // Only root may leave out the lock file; anyone else's is removed as the server ends.
        if (::geteuid() == 0) {
            argv.push_back("-nolock");
        }
        argv.push_back(nullptr);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(ends[1]);
    // Xvfb writes its display number once it takes connections, nothing when it fails.
    const std::string number = line_from(ends[0]);
    if (server_ > 0 && !number.empty()) {
        name_ = ':';
        name_ += std::to_string(std::atoi(number.c_str())); // appended: GCC 12 warns wrongly
    }
    ::close(ends[0]);
    if (name_.empty() && server_ > 0) {
        stop_server(server_);
        server_ = -1;
    }
}

VirtualDisplay::~VirtualDisplay() {
    kill();
}

void VirtualDisplay::kill() {
    if (server_ > 0) {
        stop_server(server_);
        server_ = -1;
    }
}

} // namespace klot::testing
