#pragma once

#include <string>

namespace klot::testing {

// Asks a window on display to close, as a window manager's close button does (the
// WM_DELETE_WINDOW message); false when it could not be asked.
bool ask_window_to_close(const std::string& display, const std::string& window_id);

} // namespace klot::testing
