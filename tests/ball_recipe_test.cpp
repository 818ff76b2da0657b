/*
 * Replays the eight drawing steps of the ball through the graphics services and compares the
 * framebuffer with a hand-written picture. The fixture draws the ball before the body of a test
 * runs: a white lower half, a red upper half, a red lens below the join, then a black ring with a
 * white middle. The steps build on each other, since a later fill is bounded by pixels an earlier
 * step left. The tests look at the square around the centre, the screen outside it and the
 * graphics state left behind.
 */
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "services/circles_and_fill.h"
#include "services/screen_and_boxes.h"
#include "support/test_platform.h"

namespace klot::testing {
namespace {

using services::Real;

constexpr Real X = 320;
constexpr Real Y = 240;
constexpr Real R = 10;
// The same centre as X and Y, in whole numbers for reading pixels; the two pairs must be changed
// together.
constexpr int CX = 320;
constexpr int CY = 240;

// The finished ball, rows y - 10 to y + 10 by columns x - 10 to x + 10:
// '.' black, 'R' red, 'W' bright white.
constexpr std::array<const char*, 21> BALL{
    ".......RRRRRRR.......", // y - 10
    ".....RRRRRRRRRRR.....", //
    "....RRRRRRRRRRRRR....", //
    "...RRRRRRRRRRRRRRR...", //
    "..RRRRRRRRRRRRRRRRR..", //
    ".RRRRRRRRRRRRRRRRRRR.", // y - 5
    ".RRRRRRRRRRRRRRRRRRR.", //
    "RRRRRRRRRRRRRRRRRRRRR", //
    "RRRRRRRRRRRRRRRRRRRRR", //
    "RRRRRRRRRRRRRRRRRRRRR", //
    "RRRRRRRRRRRRRRRRRRRRR", // y: the diameter, red across
    "WRRRRRRRR...RRRRRRRRW", // y + 1: the lens, and the top of the ring
    "WWWWWRRR.WWW.RRRWWWWW", // y + 2
    "WWWWWWWW.WWW.WWWWWWWW", // y + 3
    ".WWWWWWW.WWW.WWWWWWW.", // y + 4
    ".WWWWWWWW...WWWWWWWW.", // y + 5: the bottom of the ring
    "..WWWWWWWWWWWWWWWWW..", //
    "...WWWWWWWWWWWWWWW...", //
    "....WWWWWWWWWWWWW....", //
    ".....WWWWWWWWWWW.....", //
    ".......WWWWWWW.......", // y + 10
};

std::uint8_t colour_of(char cell) {
    switch (cell) {
    case 'R':
        return 4;
    case 'W':
        return 15;
    default:
        return 0;
    }
}

class BallRecipeTest : public ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        enter_graphics_mode();
        build_ball();
    }

    // The ball's eight drawing steps, each call in the order the game makes it.
    static void build_ball() {
        // Setting the point also drops pending arc and aspect options, so it has to come before
        // them.
        services::set_first_point(X, Y);
        // Negative angles ask for lines from the arc's ends to the centre. Together they form the
        // diameter that closes the half disc; without it the fill below would run out through the
        // open side.
        services::set_arc_start(-3.14f);
        services::set_arc_end(-0.0001f);
        services::draw_circle(R, 15);
        services::set_first_point(X, Y + 1);
        services::flood_fill(15, 15);

        services::set_first_point(X, Y);
        services::set_arc_start(-0.0001f);
        services::set_arc_end(-3.14f);
        services::draw_circle(R, 4);
        services::set_first_point(X, Y + (-1));
        services::flood_fill(4, 4);

        services::set_first_point(X, Y + (-1));
        services::set_arc_start(3.14f);
        services::set_arc_end(0);
        // 0.3 flattens radius 10 to 3, so from its centre at y - 1 the arc hangs down to y + 2.
        // Its angles are not negative and bring no radius lines; the red diameter at y closes the
        // lens on top.
        services::set_aspect(0.3f);
        services::draw_circle(R, 4);
        services::set_first_point(X, Y + 1);
        services::flood_fill(4, 4);

        services::set_first_point(X, Y + 3);
        services::draw_circle(2, 0);
        services::set_first_point(X, Y + 3);
        // Row y + 2 inside the ring is still red from the lens, and this fill turns its three
        // pixels white.
        services::flood_fill(15, 0);
    }
};

TEST_F(BallRecipeTest, DrawsTheBallPixelForPixel) {
    for (int row = 0; row < 21; ++row) {
        for (int column = 0; column < 21; ++column) {
            const int x = CX - 10 + column;
            const int y = CY - 10 + row;
            EXPECT_EQ(platform.screen().pixel(x, y), colour_of(BALL[row][column]))
                << "dx " << column - 10 << ", dy " << row - 10;
        }
    }
}

TEST_F(BallRecipeTest, LeavesTheRestOfTheScreenBlack) {
    const platform::Framebuffer& screen = platform.screen();
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            const bool in_square = x >= CX - 10 && x <= CX + 10 && y >= CY - 10 && y <= CY + 10;
            if (!in_square) {
                ASSERT_EQ(screen.pixel(x, y), 0) << x << "," << y;
            }
        }
    }
}

TEST_F(BallRecipeTest, EndsWithTheButtonSeedAsLastPointAndNoOptions) {
    EXPECT_EQ(services::graphics().last_point, (services::PixelPoint{CX, CY + 3}));
    const services::CircleOptions& options = services::graphics().circle_options;
    EXPECT_FALSE(options.start_given || options.end_given || options.aspect_given);
}

} // namespace
} // namespace klot::testing
