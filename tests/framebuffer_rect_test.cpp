/*
 * Checks that the framebuffer's rectangle operations change exactly the pixels they should and
 * mark exactly the rows they touch. Each test starts from patterned_screen, whose known colours
 * expose a stray write anywhere, and whose row marks have already been taken. After drawing,
 * first_difference compares the whole screen with the expected colours, and then take_dirty_rows
 * gives the range of marked rows. Taking the range also clears it, so a test can read it only once
 * for each drawing step.
 */
#include "platform/framebuffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace klot::platform {
namespace {

constexpr std::uint8_t MARK = 0xA5; // never one of the 16 colours the pattern uses

// Stays within 0 to 15, apart from both MARK and the colours that the write test copies in. At 5,
// 3 it is 35 + 9 + 15 = 59, which leaves 11.
std::uint8_t pattern(int x, int y) {
    return static_cast<std::uint8_t>((x * 7 + y * 3 + x * y) % 16);
}

struct Rect {
    int x;
    int y;
    int width;
    int height;
    // The right and bottom edges lie outside: the rectangle 5, 3, 2, 4 holds x 5 and 6 and y 3 to
    // 6.
    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// Widths on both sides of every size a row is stored in pieces of (1, 2, 4, 8, 16) and of
// the longest such row (32), the ball's square, whole rows, and the screen's last corner.
const Rect RECTS[] = {
    {0, 0, 1, 1},     {5, 3, 2, 4},     {7, 9, 3, 2},    {100, 50, 4, 3},  {101, 51, 7, 5},
    {10, 10, 8, 2},   {11, 12, 15, 3},  {20, 30, 16, 2}, {21, 31, 17, 4},  {300, 200, 21, 21},
    {40, 40, 31, 2},  {41, 41, 32, 3},  {42, 42, 33, 2}, {0, 100, 640, 3}, {619, 459, 21, 21},
    {639, 479, 1, 1}, {632, 0, 8, 480},
};

std::unique_ptr<Framebuffer> patterned_screen() {
    auto screen = std::make_unique<Framebuffer>();
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            screen->set_pixel(x, y, pattern(x, y));
        }
    }
    // Drops the marks left by drawing the pattern; otherwise every test would find the whole
    // screen marked.
    screen->take_dirty_rows();
    return screen;
}

// The first pixel that is not what want(x, y) says, or "" when there is none.
template <typename Want> std::string first_difference(const Framebuffer& screen, Want want) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            if (screen.pixel(x, y) != want(x, y)) {
                return std::to_string(x) + ", " + std::to_string(y) + ": " +
                       std::to_string(screen.pixel(x, y)) + " instead of " +
                       std::to_string(want(x, y));
            }
        }
    }
    return "";
}

std::string describe(const Rect& r) {
    return std::to_string(r.width) + " x " + std::to_string(r.height) + " at " +
           std::to_string(r.x) + ", " + std::to_string(r.y);
}

void expect_rows_marked(Framebuffer& screen, const Rect& r) {
    const Framebuffer::RowRange dirty = screen.take_dirty_rows();
    EXPECT_EQ(dirty.first, r.y);
    // The last row is included in the range: 4 rows from y 3 end at 6.
    EXPECT_EQ(dirty.last, r.y + r.height - 1);
}

TEST(FramebufferRectTest, FillRectChangesItsPixelsOnlyAndMarksItsRows) {
    for (const Rect& r : RECTS) {
        SCOPED_TRACE(describe(r));
        auto screen = patterned_screen();
        screen->fill_rect(r.x, r.y, r.width, r.height, MARK);
        EXPECT_EQ(
            first_difference(*screen,
                             [&](int x, int y) { return r.contains(x, y) ? MARK : pattern(x, y); }),
            "");
        expect_rows_marked(*screen, r);
    }
}

TEST(FramebufferRectTest, WriteRectTakesEachRowFromItsPitch) {
    for (const Rect& r : RECTS) {
        SCOPED_TRACE(describe(r));
        // Rows further apart than the width; the bytes between them must never be copied.
        const std::size_t pitch = static_cast<std::size_t>(r.width) + 5;
        // The gaps keep MARK, a colour found neither in the pattern nor in the source, so a copied
        // gap byte shows up as a difference.
        std::vector<std::uint8_t> colours(pitch * static_cast<std::size_t>(r.height), MARK);
        const auto source = [](int x, int y) {
            // Gives 16 to 79, so a pixel that was never written cannot pass for a copied one.
            return static_cast<std::uint8_t>(16 + (x * 5 + y * 11) % 64);
        };
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                colours[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x)] =
                    source(x, y);
            }
        }
        auto screen = patterned_screen();
        screen->write_rect(r.x, r.y, r.width, r.height, colours.data(), pitch);
        EXPECT_EQ(first_difference(*screen,
                                   [&](int x, int y) {
                                       // The source counts from the rectangle's own corner, so the
                                       // screen position is shifted back by x and y.
                                       return r.contains(x, y) ? source(x - r.x, y - r.y)
                                                               : pattern(x, y);
                                   }),
                  "");
        expect_rows_marked(*screen, r);
    }
}

TEST(FramebufferRectTest, RectToWriteMarksItsRowsAndAddsToEarlierOnes) {
    auto screen = patterned_screen();
    // Asking for the pixels is enough to mark rows 40 to 45, before anything is written through
    // the pointer. Row 5 is the last of the six.
    const Framebuffer::RectPixels pixels = screen->rect_to_write(30, 40, 5, 6);
    EXPECT_EQ(pixels.top_left, &screen->pixels()[40 * SCREEN_WIDTH + 30]);
    EXPECT_EQ(pixels.row(5), &screen->pixels()[45 * SCREEN_WIDTH + 30]);
    // The marks form one range from the first to the last row, so adding row 100 also takes in the
    // untouched rows 46 to 99.
    screen->set_pixel(0, 100, 1);
    const Framebuffer::RowRange dirty = screen->take_dirty_rows();
    EXPECT_EQ(dirty.first, 40);
    EXPECT_EQ(dirty.last, 100);
}

TEST(FramebufferRectTest, RectanglesWithoutPixelsMarkNothing) {
    auto screen = patterned_screen();
    // Covers both a height and a width of zero. With no width, write_rect must accept a null
    // source and a pitch of 0.
    screen->rect_to_write(10, 10, 4, 0);
    screen->fill_rect(10, 20, 4, 0, MARK);
    screen->write_rect(10, 30, 0, 3, nullptr, 0);
    EXPECT_EQ(first_difference(*screen, pattern), "");
    EXPECT_TRUE(screen->take_dirty_rows().empty());
}

} // namespace
} // namespace klot::platform
