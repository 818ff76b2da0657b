#include "backends/sdl/display_loss.h"

#include <cstdlib>

#ifdef KLOT_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace klot::backends {

namespace {

void (*loss_handler)() = nullptr;

#ifdef KLOT_HAVE_X11
int on_io_error(Display*) {
    if (loss_handler != nullptr) {
        loss_handler();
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

} // namespace klot::backends
