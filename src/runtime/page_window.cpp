// The window of builds for the browser: the page's canvas.
#include "backends/backends.h"
#include "runtime/window_loader.h"

namespace klot::runtime {

std::variant<std::unique_ptr<platform::Platform>, std::string>
load_window_platform(session::BackendOptions options) {
    return backends::make_page_platform(std::move(options));
}

// Each match on the page is a run of its own, with its own recording and final state for the
// page's buttons: the start screen after a match ends this run, and the page opens the next
// run's with that match as "play again".
std::optional<std::string> run_start_screen(backends::StartRequest& request) {
    if (request.after_match) {
        request.choice = backends::StartChoice::quit;
        return std::nullopt;
    }
    backends::run_page_start_screen(request);
    return std::nullopt;
}

// The page's side of a networked match waits for both sides' keys each frame.
int window_rollback(int) {
    return 0;
}

std::optional<std::string> run_watch_window(backends::WatchRequest& request) {
    backends::run_page_watch(request);
    return std::nullopt;
}

} // namespace klot::runtime
