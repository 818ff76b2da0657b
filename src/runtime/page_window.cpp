// The window of builds for the browser: the page's canvas.
#include "backends/backends.h"
#include "runtime/window_loader.h"

namespace klot::runtime {

std::variant<std::unique_ptr<platform::Platform>, std::string>
load_window_platform(session::BackendOptions options) {
    return backends::make_page_platform(std::move(options));
}

// The page has no start screen of its own yet: it plays two players at once, as it always has.
std::optional<std::string> run_start_screen(backends::StartRequest& request) {
    request.choice = backends::StartChoice::two_players;
    return std::nullopt;
}

// The page shows its recordings with a player of its own, not from a command line.
std::optional<std::string> run_watch_window(backends::WatchRequest& request) {
    request.shown = false;
    return std::nullopt;
}

} // namespace klot::runtime
