// The window of builds for the browser: the page's canvas.
#include "backends/backends.h"
#include "runtime/window_loader.h"

namespace klot::runtime {

std::variant<std::unique_ptr<platform::Platform>, std::string>
load_window_platform(session::BackendOptions options) {
    return backends::make_page_platform(std::move(options));
}

std::optional<std::string> run_start_screen(backends::StartRequest& request) {
    backends::run_page_start_screen(request);
    return std::nullopt;
}

} // namespace klot::runtime
