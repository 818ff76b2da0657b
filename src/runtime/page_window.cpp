// The window of builds for the browser: the page's canvas.
#include "backends/backends.h"
#include "runtime/window_loader.h"

namespace klot::runtime {

std::variant<std::unique_ptr<platform::Platform>, std::string>
load_window_platform(session::BackendOptions options) {
    return backends::make_page_platform(std::move(options));
}

} // namespace klot::runtime
