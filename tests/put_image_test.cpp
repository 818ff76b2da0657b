#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/image_blocks.h"
#include "services/screen_and_boxes.h"
#include "support/test_platform.h"

namespace klot::services {
namespace {

using platform::SCREEN_WIDTH;

constexpr int BLOCK_HEIGHT = 3;
constexpr int PUT_TOP = 301;

// What blocks are captured from, and what lies under them when they are put.
std::uint8_t block_colour(int x, int y) {
    return static_cast<std::uint8_t>((x * 5 + y * 3 + x * y) % 16);
}
std::uint8_t ground(int x, int y) {
    return static_cast<std::uint8_t>((x * 3 + y * 7 + 1) % 16);
}

// The colour a put leaves where the screen had s and the block has c.
std::uint8_t put_rule(PutAction action, std::uint8_t s, std::uint8_t c) {
    switch (action) {
    case PutAction::put_or:
        return s | c;
    case PutAction::put_and:
        return s & c;
    case PutAction::put_inverted:
        return c ^ 15;
    case PutAction::put_replace:
        return c;
    case PutAction::put_xor:
        return s ^ c;
    }
    return 0;
}

// A block's pixel read straight from its bytes: after the 4-byte header, each row holds four
// plane rows of whole bytes, the high bit the leftmost pixel.
std::uint8_t stored_pixel(const std::vector<Real>& storage, int x, int y) {
    const auto* block = reinterpret_cast<const std::uint8_t*>(storage.data());
    const int stride = ((block[0] | block[1] << 8) + 7) / 8;
    int colour = 0;
    for (int plane = 0; plane < 4; ++plane) {
        const std::uint8_t byte = block[4 + (y * 4 + plane) * stride + x / 8];
        colour |= ((byte >> (7 - x % 8)) & 1) << plane;
    }
    return static_cast<std::uint8_t>(colour);
}

class PutImageTest : public testing::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        enter_graphics_mode();
    }
    platform::Framebuffer& screen() { return platform.screen(); }
    template <typename Colour> void paint_rows(int top, int bottom, Colour colour) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                screen().set_pixel(x, y, colour(x, y));
            }
        }
    }
    // A width x height block of block_colour, captured from the top left of the screen.
    std::vector<Real> captured_block(int width, int height, int from_x = 0) {
        paint_rows(0, height - 1, block_colour);
        std::vector<Real> storage(image_block_size(width, height) / sizeof(Real) + 1);
        set_first_point(static_cast<Real>(from_x), 0);
        set_second_point(static_cast<Real>(from_x + width - 1), static_cast<Real>(height - 1));
        capture_image(storage);
        return storage;
    }
    void put(const std::vector<Real>& storage, int x, int y, PutAction action) {
        set_first_point(static_cast<Real>(x), static_cast<Real>(y));
        put_image(storage, action);
    }
    // The first pixel of rows top to bottom that is not what want(x, y) says, or "".
    template <typename Want> std::string first_difference(int top, int bottom, Want want) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                if (screen().pixel(x, y) != want(x, y)) {
                    return std::to_string(x) + ", " + std::to_string(y) + ": " +
                           std::to_string(screen().pixel(x, y)) + " instead of " +
                           std::to_string(want(x, y));
                }
            }
        }
        return "";
    }
};

// Each width is put twice with each action, the second time at the screen's right edge: the
// block's rows go to the screen in pieces whose sizes depend on the width.
TEST_F(PutImageTest, EveryActionFollowsItsRuleAtEveryWidth) {
    const PutAction actions[] = {PutAction::put_or, PutAction::put_and, PutAction::put_inverted,
                                 PutAction::put_replace, PutAction::put_xor};
    for (int width : {1, 2, 3, 7, 8, 9, 15, 16, 17, 21, 24, 31, 32, 33, 64, 100}) {
        const std::vector<Real> storage = captured_block(width, BLOCK_HEIGHT);
        for (PutAction action : actions) {
            for (int left : {5, SCREEN_WIDTH - width}) {
                SCOPED_TRACE("width " + std::to_string(width) + ", action " +
                             std::to_string(static_cast<int>(action)) + ", at x " +
                             std::to_string(left));
                paint_rows(PUT_TOP - 1, PUT_TOP + BLOCK_HEIGHT, ground);
                put(storage, left, PUT_TOP, action);
                EXPECT_EQ(first_difference(PUT_TOP - 1, PUT_TOP + BLOCK_HEIGHT,
                                           [&](int x, int y) {
                                               const bool inside = x >= left && x < left + width &&
                                                                   y >= PUT_TOP &&
                                                                   y < PUT_TOP + BLOCK_HEIGHT;
                                               if (!inside) {
                                                   return ground(x, y);
                                               }
                                               return put_rule(action, ground(x, y),
                                                               block_colour(x - left, y - PUT_TOP));
                                           }),
                          "");
            }
        }
    }
}

// The same storage, put again after its bytes changed, shows the block it now holds.
TEST_F(PutImageTest, ABlockIsDrawnFromTheBytesItHoldsAtThePut) {
    constexpr int SIDE = 21;
    std::vector<Real> storage = captured_block(SIDE, SIDE);
    const auto put_and_expect_block = [&](int left, int top) {
        SCOPED_TRACE("at " + std::to_string(left) + ", " + std::to_string(top));
        paint_rows(top, top + SIDE - 1, ground);
        put(storage, left, top, PutAction::put_replace);
        EXPECT_EQ(first_difference(top, top + SIDE - 1,
                                   [&](int x, int y) {
                                       return x >= left && x < left + SIDE
                                                  ? stored_pixel(storage, x - left, y - top)
                                                  : ground(x, y);
                                   }),
                  "");
    };
    put_and_expect_block(100, 300);

    // Captured again, from further right: the same size, other colours.
    const std::vector<Real> other = captured_block(SIDE, SIDE, 7);
    std::memcpy(storage.data(), other.data(), other.size() * sizeof(Real));
    ASSERT_NE(stored_pixel(storage, 0, 0), block_colour(0, 0));
    put_and_expect_block(100, 300);

    // One plane byte written straight into the storage: row 10, pixels 8 to 15 of plane 2.
    auto* bytes = reinterpret_cast<std::uint8_t*>(storage.data());
    bytes[4 + (10 * 4 + 2) * 3 + 1] ^= 0xFF;
    put_and_expect_block(200, 300);
}

} // namespace
} // namespace klot::services
