#pragma once

namespace klot::backends {

// The page ends the run while its player (run_page_watch) shows; false when none shows.
bool end_page_watch();

} // namespace klot::backends
