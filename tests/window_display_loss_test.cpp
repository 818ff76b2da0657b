// The X connection breaking ends the program through the handler of the screen shown, and
// between screens (a match just closed, the player) through the program's own end.
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>

#include <gtest/gtest.h>

#ifdef KLOT_HAVE_X11
#include <X11/Xlib.h>
#endif

#include "backends/sdl/display_loss.h"
#include "support/virtual_display.h"

namespace {

#ifdef KLOT_HAVE_X11
constexpr int SCREEN_ENDS = 7;
constexpr int PROGRAM_ENDS = 6;

// A screen whose handler is still in place but that is not shown: its handler returns.
void not_shown() {}

void screen_shown() {
    std::fputs("the screen's own end\n", stderr);
    std::_Exit(SCREEN_ENDS);
}

void program_end() {
    std::fputs("the display went away\n", stderr);
    std::_Exit(PROGRAM_ENDS);
}

// Connects to the display, and breaks the connection under the X library.
void lose_the_display(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        std::_Exit(99);
    }
    ::shutdown(ConnectionNumber(display), SHUT_RDWR);
    XSync(display, False);
    std::_Exit(0); // not reached: the X library calls the handler, which does not return
}

TEST(WindowDisplayLoss, TheScreenShownEndsTheProgramElseTheProgramsOwnEndDoes) {
    klot::testing::VirtualDisplay server;
    if (server.name().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*screen)();
        bool program_end_set;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"a screen shown", screen_shown, true, SCREEN_ENDS, "the screen's own end"},
        {"between screens", not_shown, true, PROGRAM_ENDS, "the display went away"},
        {"the window closed", not_shown, false, EXIT_FAILURE, ""},
        {"before any screen", nullptr, true, PROGRAM_ENDS, "the display went away"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                klot::backends::on_display_loss_between_screens(c.program_end_set ? program_end
                                                                                  : nullptr);
                klot::backends::watch_for_display_loss(c.screen);
                lose_the_display(server.name());
            },
            ::testing::ExitedWithCode(c.status), c.said)
            << c.name;
    }
}
#endif

} // namespace
