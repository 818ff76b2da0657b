// What the window is handed after a frame: only the tiles whose bytes changed, merged into
// rectangles; the same bytes written again hand out nothing.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/live/changed_area.h"

namespace klot::backends {
namespace {

using platform::Framebuffer;

// Each expected rectangle is x, y, width, height, grown outwards to whole 16 by 16 tiles. A ball
// covering x 30 to 50 and y 40 to 60 touches tile columns 1 to 3 and tile rows 2 and 3, hence {16,
// 32, 48, 32}.
struct Change {
    const char* name;
    std::function<void(Framebuffer&)> draw;
    std::vector<ScreenRect> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Change.
void PrintTo(const Change& row, std::ostream* out) {
    *out << row.name;
}

class ChangedAreaTest : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedAreaTest, HandsOutTheChangedTiles) {
    Framebuffer screen;
    // Drawn before the first take, so that the row filling the same area with the same colour
    // changes no bytes.
    screen.fill_rect(0, 0, 640, 16, 7); // a score row, as the game keeps it
    ChangedArea area;
    EXPECT_EQ(area.take(screen, screen.take_dirty_rows()),
              (std::vector<ScreenRect>{{0, 0, 640, 480}}))
        << "the first picture is shown whole";
    // The take above has set the picture to compare with, so only what this draws may come out
    // below.
    GetParam().draw(screen);
    EXPECT_EQ(area.take(screen, screen.take_dirty_rows()), GetParam().expected);
    EXPECT_EQ(area.take(screen, screen.take_dirty_rows()), std::vector<ScreenRect>{})
        << "what was handed out counts as shown";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ChangedAreaTest,
    ::testing::Values(
        Change{"nothing", [](Framebuffer&) {}, {}},
        Change{"the_same_bytes_again", [](Framebuffer& s) { s.fill_rect(0, 0, 640, 16, 7); }, {}},
        Change{"one_pixel", [](Framebuffer& s) { s.set_pixel(17, 33, 4); }, {{16, 32, 16, 16}}},
        Change{"the_last_pixel",
               [](Framebuffer& s) { s.set_pixel(639, 479, 4); },
               {{624, 464, 16, 16}}},
        Change{"a_ball_across_tiles",
               [](Framebuffer& s) { s.fill_rect(30, 40, 21, 21, 4); },
               {{16, 32, 48, 32}}},
        Change{"two_apart_in_a_row",
               [](Framebuffer& s) {
                   // Columns 40 and 600 fall in tiles starting at 32 and 592; the unchanged tiles
                   // between them keep the rectangles apart. The vectors are compared in order, so
                   // the left one must come first.
                   s.set_pixel(40, 100, 1);
                   s.set_pixel(600, 100, 1);
               },
               {{32, 96, 16, 16}, {592, 96, 16, 16}}},
        Change{"a_paddle_down_the_side",
               [](Framebuffer& s) { s.fill_rect(0, 190, 2, 101, 1); },
               {{0, 176, 16, 128}}},
        Change{"a_new_palette",
               [](Framebuffer& s) {
                   // No pixel is written here, yet the whole screen is expected, since a palette
                   // entry can recolour pixels anywhere.
                   auto palette = s.palette();
                   palette[3].red = 63;
                   s.set_palette(palette);
               },
               {{0, 0, 640, 480}}}),
    [](const auto& test) { return std::string{test.param.name}; });

TEST(ChangedAreaForgetTest, ForgottenPictureIsHandedOutWhole) {
    Framebuffer screen;
    ChangedArea area;
    area.take(screen, screen.take_dirty_rows());
    area.forget();
    // Nothing was drawn since the first take, so without forget() this would be empty, as in the
    // "nothing" row.
    EXPECT_EQ(area.take(screen, screen.take_dirty_rows()),
              (std::vector<ScreenRect>{{0, 0, 640, 480}}));
}

} // namespace
} // namespace klot::backends
