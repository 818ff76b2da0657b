#pragma once

namespace klot::backends {

// Calls on_loss when the connection to the X server breaks (the server was killed, the
// session ended), in place of the X library's own handler, which exits with status 1 and
// leaves the program's shut-down to run against the dead connection. on_loss must not
// return, and must not touch the display.
void watch_for_display_loss(void (*on_loss)());

} // namespace klot::backends
