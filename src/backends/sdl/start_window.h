#pragma once

#include "backends/window_module.h"

namespace klot::backends {

// Shows the start screen in the program's window (opened if it is not yet) until the player
// starts a match or quits; the choice goes into the request. Quitting closes the window.
void run_start_window(StartRequest& request);

} // namespace klot::backends
