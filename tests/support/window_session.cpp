/*
 * Runs the game on a private X display and drives it from outside with command line tools. A start
 * puts the program's path before its arguments and points its environment, directory and output at
 * the session; keys, titles and window ids then go through xdotool, and pictures through import.
 * Ask missing() first, since the rest needs those tools and a running display. The output files
 * have fixed names in the session's directory, so a later title, id list or picture takes the
 * place of the one before.
 */
#include "support/window_session.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string_view>

#include "support/virtual_display.h"

namespace klot::testing {

using namespace std::chrono_literals;

namespace {

constexpr const char* WINDOW_NAME_PATTERN = "^Z U B I - K L O T";

// Options that choose a way to play of their own.
constexpr std::array<std::string_view, 6> WAYS_TO_PLAY{"--computer", "--host",     "--join",
                                                       "--script",   "--headless", "--verify"};

} // namespace

std::vector<std::string> played_here(std::vector<std::string> arguments) {
    const bool chosen = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        // An option counts bare or with a value: --join and --join=x choose a way to play,
        // --joined does not.
        return std::any_of(WAYS_TO_PLAY.begin(), WAYS_TO_PLAY.end(), [&a](std::string_view way) {
            return a == way || a.starts_with(std::string{way} + "=");
        });
    });
    if (!chosen) {
        arguments.insert(arguments.begin(), "--two-players");
    }
    return arguments;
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
    return start_as_given(played_here(std::move(arguments)), std::move(extra));
}

std::unique_ptr<Child> WindowSession::start_as_given(std::vector<std::string> arguments,
                                                     Environment extra) {
    // Goes in after played_here has run, so the path stays first: the program, --two-players, then
    // the caller's arguments.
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
    // No window is named, so the keys go to whatever has the display's focus, 30 ms apart.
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

std::string WindowSession::window_ids() const {
    return tool_output({"xdotool", "search", "--name", WINDOW_NAME_PATTERN}, display(),
                       path("window_ids.txt"));
}

int WindowSession::xdotool_on_window(std::vector<std::string> command) const {
    std::vector<std::string> arguments{"xdotool", "search", "--name", WINDOW_NAME_PATTERN};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return run_tool(arguments, display());
}

} // namespace klot::testing

namespace klot::testing {

bool WindowSession::title_screen_shown(std::chrono::milliseconds limit) const {
    // The red byte of the pixel at column 320 of row 232, three bytes a pixel: 148800 * 3 =
    // 446400.
    constexpr std::size_t BALL_TOP = (232 * 640 + 320) * 3;
    return eventually(
        [&] {
            // The size is compared before any byte is read, as a failed screenshot is empty. On a
            // screen with another number of pixels this cannot hold, and the wait runs to its
            // limit.
            const std::vector<unsigned char> picture = screenshot();
            return picture.size() == std::size_t{640} * 480 * 3 && picture[BALL_TOP] == 170 &&
                   picture[BALL_TOP + 1] == 0 && picture[BALL_TOP + 2] == 0;
        },
        limit);
}

std::vector<unsigned char> WindowSession::screenshot() const {
    const std::string file = path("screen.rgb");
    // A failed import returns here, so an older screen.rgb is not taken for a new picture.
    if (run_tool({"import", "-window", "root", "-depth", "8", "rgb:" + file}, display()) != 0) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace klot::testing
