#pragma once

#include "backends/window_module.h"

namespace klot::backends {

// Shows the start screen in a window of its own until the player starts a match or quits;
// the choice goes into the request.
void run_start_window(StartRequest& request);

} // namespace klot::backends
