#include "backends/sdl/display_loss.h"

#include <cstdlib>
#include <utility>

#ifdef KLOT_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace klot::backends {

namespace {

void (*loss_handler)() = nullptr;
// The program's own end, for when the screen's handler returns: its screen is not shown.
std::function<void()> between_screens;

#ifdef KLOT_HAVE_X11
int on_io_error(Display*) {
    if (loss_handler != nullptr) {
        loss_handler();
    }
    if (between_screens) {
        between_screens();
    }
    std::_Exit(EXIT_FAILURE); // the X library would exit itself after a handler returns
}
#endif

} // namespace

void watch_for_display_loss(void (*on_loss)()) {
    loss_handler = on_loss;
#ifdef KLOT_HAVE_X11
    XSetIOErrorHandler(on_io_error);
#endif
}

void on_display_loss_between_screens(std::function<void()> on_loss) {
    between_screens = std::move(on_loss);
#ifdef KLOT_HAVE_X11
    XSetIOErrorHandler(on_io_error);
#endif
}

} // namespace klot::backends
