/*
 * Sends a window the client message that asks it to close, over an X connection opened for this
 * one call; built without X11 it asks nobody and answers false.
 */
#include "support/window_close.h"

#include <cstdlib>

#if KLOT_TESTS_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace klot::testing {

bool ask_window_to_close(const std::string& display, const std::string& window_id) {
#if KLOT_TESTS_HAVE_X11
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::strtoul(window_id.c_str(), nullptr, 10);
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // The empty event mask sends the event to the client that made the window; a true answer does
    // not say that the window closed.
    const bool sent = XSendEvent(connection, event.xclient.window, False, NoEventMask, &event) != 0;
    XCloseDisplay(connection); // flushes the event out
    return sent;
#else
    (void)display; // without the X library no test can ask
    (void)window_id;
    return false;
#endif
}

} // namespace klot::testing
