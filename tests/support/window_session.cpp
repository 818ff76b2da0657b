#include "support/window_session.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <unistd.h>

#include "support/virtual_display.h"

namespace klot::testing {

using namespace std::chrono_literals;

namespace {

constexpr const char* WINDOW_NAME_PATTERN = "^Z U B I - K L O T";

} // namespace

XServer::XServer(const std::string& screen) {
    int fds[2];
    const auto xvfb = program_on_path("Xvfb");
    if (!xvfb || ::pipe(fds) != 0) {
        return;
    }
    Spawn spawn;
    spawn.arguments = {*xvfb,       "-displayfd", std::to_string(fds[1]),
                       "-screen",   "0",          screen,
                       "-nolisten", "tcp",        "-noreset"};
    server_.emplace(spawn);
    ::close(fds[1]);
    char number[16] = {};
    if (server_->started() && ::read(fds[0], number, sizeof number - 1) > 0) {
        name_ = ':'; // a char: GCC 12 warns wrongly on a string here
        name_ += std::to_string(std::atoi(number));
    }
    ::close(fds[0]);
}

void XServer::kill() {
    if (server_) {
        server_->signal(SIGKILL);
        server_->wait_exit(5s);
    }
}

std::optional<std::string> WindowSession::missing() const {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (!program_on_path(tool)) {
            return std::string{tool} + " is not installed";
        }
    }
    if (display().empty()) {
        return "Xvfb did not start";
    }
    return std::nullopt;
}

std::unique_ptr<Child> WindowSession::start(std::vector<std::string> arguments, Environment extra) {
    arguments.insert(arguments.begin(), KLOT_BINARY);
    Spawn spawn;
    spawn.arguments = std::move(arguments);
    spawn.environment = {{"DISPLAY", display()},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"SDL_VIDEODRIVER", std::nullopt},
                         {"SDL_RENDER_DRIVER", std::nullopt},
                         {"SDL_AUDIODRIVER", "dummy"},
                         {"ASAN_OPTIONS", asan_options_without_leak_checks()}};
    spawn.environment.insert(spawn.environment.end(), extra.begin(), extra.end());
    spawn.directory = path("");
    spawn.output_path = path("klot.log");
    return std::make_unique<Child>(spawn);
}

int WindowSession::key(const std::vector<std::string>& keys) const {
    std::vector<std::string> arguments{"xdotool", "key", "--delay", "30"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return run_tool(arguments, display());
}

int WindowSession::type(const std::string& text) const {
    return run_tool({"xdotool", "type", "--delay", "30", text}, display());
}

std::string WindowSession::title() const {
    return tool_output({"xdotool", "search", "--name", WINDOW_NAME_PATTERN, "getwindowname"},
                       display(), path("title.txt"));
}

int WindowSession::xdotool_on_window(std::vector<std::string> command) const {
    std::vector<std::string> arguments{"xdotool", "search", "--name", WINDOW_NAME_PATTERN};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return run_tool(arguments, display());
}

} // namespace klot::testing

namespace klot::testing {

bool WindowSession::title_screen_shown(std::chrono::milliseconds limit) const {
    constexpr std::size_t BALL_TOP = (232 * 640 + 320) * 3;
    return eventually(
        [&] {
            const std::vector<unsigned char> picture = screenshot();
            return picture.size() == std::size_t{640} * 480 * 3 && picture[BALL_TOP] == 170 &&
                   picture[BALL_TOP + 1] == 0 && picture[BALL_TOP + 2] == 0;
        },
        limit);
}

std::vector<unsigned char> WindowSession::screenshot() const {
    const std::string file = path("screen.rgb");
    if (run_tool({"import", "-window", "root", "-depth", "8", "rgb:" + file}, display()) != 0) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace klot::testing
