#include "backends/sdl/x11_window.h"

#include <optional>

#ifdef KLOT_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace klot::backends {

namespace {

// Each character outside ASCII (a whole UTF-8 sequence) becomes '-'.
std::string ascii_form(const std::string& title) {
    std::string ascii;
    for (unsigned char byte : title) {
        // Continuation bytes, 0x80 to 0xBF, match neither branch and are dropped, so the three
        // bytes of "—" leave a single '-'.
        if (byte < 0x80) {
            ascii += static_cast<char>(byte);
        } else if (byte >= 0xC0) {
            ascii += '-';
        }
    }
    return ascii;
}

#ifdef KLOT_HAVE_X11
struct X11Window {
    Display* display;
    Window handle;
};

std::optional<X11Window> x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return std::nullopt;
    }
    return X11Window{info.info.x11.display, info.info.x11.window};
}

using ErrorHandler = int (*)(Display*, XErrorEvent*);

// The handler that was in place before ours: the X library keeps one for the whole process.
ErrorHandler& handler_before() {
    static ErrorHandler before = nullptr;
    return before;
}

int on_protocol_error(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0; // the window the event was for is gone: there is nobody left to tell
    }
    const ErrorHandler before = handler_before();
    return before != nullptr ? before(display, error) : 0;
}
#endif

} // namespace

void set_window_title(SDL_Window* window, const std::string& title) {
    // This comes first, so that the properties written below replace SDL's.
    SDL_SetWindowTitle(window, title.c_str());
#ifdef KLOT_HAVE_X11
    const std::optional<X11Window> x11 = x11_window(window);
    if (!x11) {
        return;
    }
    Display* display = x11->display;
    const Window handle = x11->handle;
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    // The 8 means the data are bytes, and the length is in bytes without the closing zero.
    XChangeProperty(display, handle, net_wm_name, utf8_string, 8, PropModeReplace, bytes,
                    static_cast<int>(title.size()));
    const std::string ascii = ascii_form(title);
    XChangeProperty(display, handle, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(ascii.data()),
                    static_cast<int>(ascii.size()));
    // Xlib buffers requests; without the flush the new title could wait for later traffic.
    XFlush(display);
#endif
}

void survive_events_to_closed_windows() {
#ifdef KLOT_HAVE_X11
    const ErrorHandler previous = XSetErrorHandler(on_protocol_error);
    // Only the first one, found before SDL's video started: SDL's own, put in later, hands
    // errors on to ours, and ours handing them back to it would never end.
    if (previous != on_protocol_error && handler_before() == nullptr) {
        handler_before() = previous;
    }
#endif
}

} // namespace klot::backends
