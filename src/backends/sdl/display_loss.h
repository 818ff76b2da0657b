#pragma once

#include <functional>

namespace klot::backends {

// Calls on_loss when the connection to the X server breaks (the server was killed, the
// session ended), in place of the X library's own handler, which exits with status 1 and
// leaves the program's shut-down to run against the dead connection. on_loss must not
// return, and must not touch the display.
void watch_for_display_loss(void (*on_loss)());

// What ends the program when its display goes away while no screen that watches for it is
// shown (a match just closed, the start screen not yet back; the player): it must not return
// either. The program's window sets it as it opens and clears it as it closes; while none is
// set, the program ends with status 1.
void on_display_loss_between_screens(std::function<void()> on_loss);

} // namespace klot::backends
