// The entry points the runtime looks up when it loads the window module.
#include "backends/window_module.h"
#include "backends/backends.h"
#include "backends/sdl/start_window.h"
#include "backends/sdl/watch_window.h"

extern "C" {

const char* klot_window_module_abi() {
    return klot::backends::WINDOW_MODULE_ABI;
}

klot::platform::Platform* klot_make_window_platform(klot::session::BackendOptions* options) {
    return klot::backends::make_window_platform(std::move(*options)).release();
}

void klot_run_start_screen(klot::backends::StartRequest* request) {
    klot::backends::run_start_window(*request);
}

void klot_run_watch_window(klot::backends::WatchRequest* request) {
    klot::backends::run_watch_window(*request);
}
}
