#pragma once

namespace klot::backends {

// The page ends the run while its start screen (run_page_start_screen) shows; false when none
// shows.
bool end_page_start_screen();

} // namespace klot::backends
