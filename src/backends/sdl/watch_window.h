#pragma once

#include "backends/window_module.h"

namespace klot::backends {

// Plays the request's replay in the program's window (opened if it is not yet) with its
// timeline, driven by the keys and the mouse, until Escape or the window is closed.
void run_watch_window(WatchRequest& request);

} // namespace klot::backends
