// The window's size on desktops of several sizes: --scale brought down to what fits, and a
// smallest size the desktop's window manager is told of.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/window_session.h"

namespace {

using klot::testing::eventually;
using klot::testing::tool_output;
using namespace std::chrono_literals;

// Each row gets an X server with a screen of its own size, where klot opens its window at the
// scale asked for and xdotool and xprop report what came of it. The steps depend on each other:
// the window must be visible before its id can be looked up, and the id is needed to read the size
// hints. The program's log is compared only after Escape has ended the run, so it holds all that
// was said.
struct SizeCase {
    const char* name;
    std::string screen;   // the X server's
    std::string scale;    // --scale
    std::string geometry; // the window's, as xdotool says it
    std::string minimum;  // as xprop says it
    std::string err;      // what the program says
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(WindowSizeTest, FitsTheDesktop) {
    const SizeCase& c = GetParam();
    // The suffix is the colour depth, so "1600x1200" becomes "1600x1200x24".
    klot::testing::WindowSession session(c.screen + "x24");
    if (auto missing = session.missing()) {
        GTEST_SKIP() << *missing;
    }
    auto klot = session.start({"--scale", c.scale});
    std::string geometry;
    ASSERT_TRUE(eventually(
        [&] {
            // The output stays empty until a visible window's title starts with these letters, so
            // text here means that the window is up.
            geometry = tool_output(
                {"xdotool", "search", "--onlyvisible", "--name", "^Z U B I", "getwindowgeometry"},
                session.display(), session.path("geometry.txt"));
            return !geometry.empty();
        },
        10s))
        << session.log();
    EXPECT_NE(geometry.find("Geometry: " + c.geometry), std::string::npos) << geometry;
    const std::string id = tool_output({"xdotool", "search", "--onlyvisible", "--name", "^Z U B I"},
                                       session.display(), session.path("id.txt"));
    std::string hints;
    // The hints are polled as well, and the last answer is kept to be shown on failure.
    EXPECT_TRUE(eventually(
        [&] {
            hints = tool_output({"xprop", "-id", id, "WM_NORMAL_HINTS"}, session.display(),
                                session.path("hints.txt"));
            return hints.find("program specified minimum size: " + c.minimum) != std::string::npos;
        },
        10s))
        << hints;
    ASSERT_EQ(session.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(5s), 0);
    EXPECT_EQ(session.log(), c.err);
}

// The screen is 640x480 at scale 1. On 1600x1200 scale 2 needs 1280x960 and fits, while 3 would
// need 1920x1440, so 16 comes down to 2. On 400x300 not even scale 1 fits, but there is nothing
// lower: the window stays 640x480 without a message, and only the minimum shrinks to the desktop's
// size.
INSTANTIATE_TEST_SUITE_P(
    Desktops, WindowSizeTest,
    ::testing::Values(
        SizeCase{"fits", "1600x1200", "2", "1280x960", "640 by 480", ""},
        SizeCase{"too_large", "1600x1200", "16", "1280x960", "640 by 480",
                 "klot: --scale 16 does not fit on the desktop; using --scale 2\n"},
        SizeCase{"too_large_for_the_screen_size", "640x480", "2", "640x480", "640 by 480",
                 "klot: --scale 2 does not fit on the desktop; using --scale 1\n"},
        SizeCase{"desktop_smaller_than_the_screen", "400x300", "1", "640x480", "400 by 300", ""}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

} // namespace
