// The window of builds that run under a script host with no display (node): there is none.
#include "runtime/window_loader.h"

namespace klot::runtime {

std::variant<std::unique_ptr<platform::Platform>, std::string>
load_window_platform(session::BackendOptions) {
    return std::string{"klot: this build has no window: play with --headless, or in the page"};
}

// Without a window there is no start screen: the game's own start says the window is missing.
std::optional<std::string> run_start_screen(backends::StartRequest& request) {
    request.choice = backends::StartChoice::no_display;
    return std::nullopt;
}

// Nor a player: the caller says there is no window to watch in.
std::optional<std::string> run_watch_window(backends::WatchRequest& request) {
    request.shown = false;
    return std::nullopt;
}

} // namespace klot::runtime
