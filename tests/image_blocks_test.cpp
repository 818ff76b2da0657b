/*
 * Captures rectangles of the screen into an array of Reals and puts them back, checking both the
 * stored bytes and the pixels drawn. A block is a four-byte header, width then height with the low
 * byte first, followed by each pixel row as four plane rows padded to whole bytes. The fixture's
 * helpers set the graphics points first, because the capture and put calls take their coordinates
 * from that shared state and not from arguments. Storage starts out filled with a marker byte, so
 * a test can tell how far a capture wrote, or that a refused one wrote nothing.
 */
#include "services/image_blocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "services/screen_and_boxes.h"
#include "support/test_platform.h"

namespace klot::services {
namespace {

using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;
using testing::error_code_of;

using testing::ILLEGAL_FUNCTION_CALL;
using testing::SUBSCRIPT_OUT_OF_RANGE;
constexpr std::size_t BALL_IMAGE_ELEMENTS = 501;
// Not zero, because padding and black pixels are stored as zero bits and a stray write of them
// would otherwise go unnoticed.
constexpr std::uint8_t UNTOUCHED = 0xA5;

// The game's storage: 501 Reals, 2,004 bytes, filled with a byte no capture writes there.
struct Storage {
    std::array<Real, BALL_IMAGE_ELEMENTS> elements;
    // Fills whole bytes, not Reals; the tests read the array back through bytes(). Assigning a new
    // Storage{} brings the marker back between captures.
    Storage() { std::memset(elements.data(), UNTOUCHED, sizeof elements); }
    const std::uint8_t* bytes() const {
        return reinterpret_cast<const std::uint8_t*>(elements.data());
    }
    std::uint8_t byte(std::size_t offset) const { return bytes()[offset]; }
    // An offset at or past the end checks no byte and gives true, so the offset passed has to lie
    // inside the array to prove anything.
    bool untouched_from(std::size_t offset) const {
        for (std::size_t i = offset; i < sizeof elements; ++i) {
            if (bytes()[i] != UNTOUCHED) {
                return false;
            }
        }
        return true;
    }
};

// A block's pixel read straight from the stored layout.
int block_pixel(const std::uint8_t* block, int x, int y) {
    const int width = block[0] | block[1] << 8;
    // Rounds up to whole bytes: 21 pixels give (21 + 7) / 8 = 3 bytes for each plane row.
    const int stride = (width + 7) / 8;
    int colour = 0;
    for (int plane = 0; plane < 4; ++plane) {
        // For width 21, pixel (10, 1) in plane 2 is in byte 4 + (1 * 4 + 2) * 3 + 1 = 23. The
        // leftmost pixel is the top bit, so x = 10 is bit 7 - 2 = 5. Plane 0 supplies bit 0 of the
        // colour and plane 3 bit 3.
        const std::uint8_t byte = block[4 + (y * 4 + plane) * stride + x / 8];
        colour |= ((byte >> (7 - x % 8)) & 1) << plane;
    }
    return colour;
}

// A fixed mix of all sixteen colours, different from one pixel to the next.
std::uint8_t pattern(int x, int y) {
    // The remainder keeps the result in 0 to 15 for coordinates that are not negative: (1, 2)
    // gives 7 + 6 + 2 = 15, and (2, 2) gives 24, which wraps to 8.
    return static_cast<std::uint8_t>((x * 7 + y * 3 + x * y) % 16);
}

class ImageBlocksTest : public testing::ServicesTest {
  protected:
    // Graphics mode has to be on before a test body runs, since captures and puts are refused on
    // the text screen.
    void SetUp() override {
        ServicesTest::SetUp();
        enter_graphics_mode();
    }
    platform::Framebuffer& screen() { return platform.screen(); }
    void paint_pattern() {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                screen().set_pixel(x, y, pattern(x, y));
            }
        }
    }
    // Both corners belong to the rectangle, so 310 to 330 is 21 pixels. The start counts elements
    // of four bytes, not bytes: start 2 is byte 8.
    void capture(Real x1, Real y1, Real x2, Real y2, std::size_t start = 0) {
        set_first_point(x1, y1);
        set_second_point(x2, y2);
        capture_image(storage.elements, start);
    }
    // Needs only the upper left corner; the width and height come from the header of the block
    // found at start.
    void put(Real x, Real y, PutAction action, std::size_t start = 0) {
        set_first_point(x, y);
        put_image(storage.elements, action, start);
    }
    Storage storage;
};

// The ball as the game draws it: red above, white below, inside a disc of radius 10.
void paint_ball(platform::Framebuffer& screen) {
    for (int dy = -10; dy <= 10; ++dy) {
        for (int dx = -10; dx <= 10; ++dx) {
            // The limit is inclusive, so (10, 0) is painted and the ball is exactly 21 pixels
            // across, while a corner at (10, 10) gives 200 and stays background.
            if (dx * dx + dy * dy <= 100) {
                screen.set_pixel(320 + dx, 240 + dy, dy < 0 ? 4 : 15);
            }
        }
    }
}

TEST_F(ImageBlocksTest, TheBallBlockHasItsLayout) {
    paint_ball(screen());
    capture(310, 230, 330, 250);
    // Four header bytes and 21 rows of 4 planes of 3 bytes: 4 + 252 = 256.
    EXPECT_EQ(image_block_size(21, 21), 256u);
    EXPECT_EQ(storage.byte(0), 21);
    EXPECT_EQ(storage.byte(1), 0);
    EXPECT_EQ(storage.byte(2), 21);
    EXPECT_EQ(storage.byte(3), 0);
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 21; ++x) {
            ASSERT_EQ(block_pixel(storage.bytes(), x, y), screen().pixel(310 + x, 230 + y))
                << x << ", " << y;
        }
    }
    // The corner pixels lie outside the disc: no bit in any plane.
    for (int plane = 0; plane < 4; ++plane) {
        EXPECT_EQ(storage.byte(4 + plane * 3) & 0x80, 0) << plane;
    }
    // Padding bits (3 of the last byte of every plane row) are 0.
    for (int row = 0; row < 21 * 4; ++row) {
        // 21 pixels fill 24 bits, leaving three over. The pixel comparison above reads no column
        // past 20, so these bits need a check of their own.
        EXPECT_EQ(storage.byte(4 + row * 3 + 2) & 0x07, 0) << row;
    }
    EXPECT_TRUE(storage.untouched_from(256));
    EXPECT_EQ(graphics().last_point, (PixelPoint{330, 250}));
}

TEST_F(ImageBlocksTest, CornerOrderDoesNotChangeTheBlock) {
    paint_pattern();
    capture(310, 230, 330, 250);
    // A copy, because every later capture overwrites the same storage.
    std::vector<std::uint8_t> forward(storage.bytes(), storage.bytes() + 256);
    for (auto [x1, y1, x2, y2] :
         {std::array<Real, 4>{330, 250, 310, 230}, {310, 250, 330, 230}, {330, 230, 310, 250}}) {
        capture(x1, y1, x2, y2);
        EXPECT_TRUE(std::equal(forward.begin(), forward.end(), storage.bytes()));
        // The last point follows the second corner as it was given, even when that is the upper
        // left one: the first case ends at (310, 230), not (330, 250).
        EXPECT_EQ(graphics().last_point, (PixelPoint{round_coordinate(x2), round_coordinate(y2)}));
    }
}

TEST_F(ImageBlocksTest, PlaneRowsArePaddedWithZeroBitsToWholeBytes) {
    struct Case {
        int width, height;
        std::uint8_t colour;
        std::size_t size;
        std::vector<std::uint8_t> first_row; // planes 0 to 3
    };
    // Each set bit of the colour fills its plane: 5 is binary 0101, so planes 0 and 2 hold the
    // pixel. Nine pixels need two bytes, 0xFF and 0x80, and two such rows make 4 + 2 * 4 * 2 = 20
    // bytes.
    const Case cases[] = {
        {1, 1, 5, 8, {0x80, 0x00, 0x80, 0x00}},
        {8, 1, 15, 8, {0xFF, 0xFF, 0xFF, 0xFF}},
        {9, 2, 10, 20, {0x00, 0x00, 0xFF, 0x80, 0x00, 0x00, 0xFF, 0x80}},
        {16, 1, 3, 12, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        // The last case writes 12 bytes after one that wrote 20; without a fresh fill the leftover
        // bytes would fail the check on the untouched rest.
        storage = Storage{};
        screen().fill_all(0);
        set_first_point(100, 50);
        set_second_point(100 + c.width - 1, 50 + c.height - 1);
        fill_box(c.colour, -1, static_cast<std::int16_t>(BoxKind::filled));
        capture(100, 50, 100 + c.width - 1, 50 + c.height - 1);
        EXPECT_EQ(image_block_size(c.width, c.height), c.size);
        EXPECT_EQ(storage.byte(0), c.width);
        EXPECT_EQ(storage.byte(2), c.height);
        for (std::size_t i = 0; i < c.first_row.size(); ++i) {
            EXPECT_EQ(storage.byte(4 + i), c.first_row[i]) << "byte " << i;
        }
        EXPECT_TRUE(storage.untouched_from(c.size));
    }
}

TEST_F(ImageBlocksTest, BlocksMustFitTheirStorage) {
    // 62 by 62 takes 4 + 62 * 4 * 8 = 1988 of the 2,004 bytes.
    capture(0, 0, 61, 61);
    EXPECT_EQ(image_block_size(62, 62), 1988u);
    EXPECT_EQ(storage.byte(0), 62);
    EXPECT_TRUE(storage.untouched_from(1988));

    storage = Storage{};
    // One pixel more each way still needs 8 bytes a plane row, but 4 + 63 * 4 * 8 = 2020 no longer
    // fits. The refusal has to come before the first byte is written.
    EXPECT_EQ(error_code_of([&] { capture(0, 0, 62, 62); }), ILLEGAL_FUNCTION_CALL);
    EXPECT_TRUE(storage.untouched_from(0));
    // Begun at a later element, the room left is smaller.
    EXPECT_EQ(error_code_of([&] { capture(0, 0, 0, 0, 500); }), ILLEGAL_FUNCTION_CALL);
    EXPECT_TRUE(storage.untouched_from(0));
}

TEST_F(ImageBlocksTest, AStartOutsideTheStorageIsASubscriptError) {
    // 501 is one past the last index, which gives a different error from a valid start with too
    // little room.
    EXPECT_EQ(error_code_of([&] { capture(0, 0, 0, 0, 501); }), SUBSCRIPT_OUT_OF_RANGE);
    EXPECT_TRUE(storage.untouched_from(0));
    // Stores a good block at element 0, so the put below can fail only because of its start.
    capture(0, 0, 0, 0);
    EXPECT_EQ(error_code_of([&] { put(0, 0, PutAction::put_replace, 501); }),
              SUBSCRIPT_OUT_OF_RANGE);
}

TEST_F(ImageBlocksTest, ABlockBegunAtALaterElementIsPutFromThere) {
    paint_pattern();
    capture(200, 100, 204, 104, 2);
    // The block begins at byte 8 and takes 4 + 5 * 4 = 24 bytes, so writing ends at byte 32.
    EXPECT_TRUE(storage.untouched_from(8 + image_block_size(5, 5)));
    EXPECT_EQ(storage.byte(7), UNTOUCHED);
    put(0, 0, PutAction::put_replace, 2);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(screen().pixel(x, y), pattern(200 + x, 100 + y));
        }
    }
}

TEST_F(ImageBlocksTest, CapturingOffTheScreenIsRefused) {
    for (const std::array<Real, 4>& c :
         {std::array<Real, 4>{-1, 0, 5, 5}, {0, -1, 5, 5}, {635, 0, 640, 5}, {0, 475, 5, 480}}) {
        // Each case crosses one edge by a single pixel: left, top, right, bottom. Nothing is
        // clipped to fit, and the check after the loop shows that none of the four wrote to the
        // storage.
        EXPECT_EQ(error_code_of([&] { capture(c[0], c[1], c[2], c[3]); }), ILLEGAL_FUNCTION_CALL);
    }
    EXPECT_TRUE(storage.untouched_from(0));
}

TEST_F(ImageBlocksTest, PutsMustLieWhollyOnTheScreen) {
    screen().fill_all(0);
    set_first_point(0, 0);
    set_second_point(20, 20);
    fill_box(4, -1, static_cast<std::int16_t>(BoxKind::filled));
    capture(0, 0, 20, 20);
    screen().fill_all(0);
    struct Case {
        Real x, y;
        int error;
    };
    // The block is 21 pixels each way, so it reaches 20 past its corner: 619 ends at column 639
    // and fits, 620 would end at 640. Likewise row 459 ends at 479.
    const Case cases[] = {{619, 0, 0},
                          {620, 0, ILLEGAL_FUNCTION_CALL},
                          {0, 459, 0},
                          {0, 460, ILLEGAL_FUNCTION_CALL},
                          {-1, 0, ILLEGAL_FUNCTION_CALL},
                          {0, -1, ILLEGAL_FUNCTION_CALL},
                          {619, 459, 0},
                          {2000, 10, ILLEGAL_FUNCTION_CALL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at (" << c.x << ", " << c.y << ")");
        screen().fill_all(0);
        EXPECT_EQ(error_code_of([&] { put(c.x, c.y, PutAction::put_replace); }), c.error);
        const int drawn = c.error == 0 ? 21 * 21 : 0;
        // Counting over the whole screen shows that a refused put draws no part of the block, and
        // that an accepted one draws its 441 pixels and no more.
        EXPECT_EQ(std::count(screen().pixels().begin(), screen().pixels().end(), 4), drawn);
        if (c.error == 0) {
            EXPECT_EQ(screen().pixel(static_cast<int>(c.x) + 20, static_cast<int>(c.y) + 20), 4);
            EXPECT_EQ(graphics().last_point,
                      (PixelPoint{round_coordinate(c.x), round_coordinate(c.y)}));
        }
    }
}

TEST_F(ImageBlocksTest, ReplacingWhereCapturedLeavesTheScreenAsItWas) {
    paint_pattern();
    // Columns 101 and 163 are not on multiples of eight, so a put that spilled over either side
    // would change the comparison.
    capture(101, 37, 163, 70);
    const platform::Framebuffer::Pixels before = screen().pixels();
    put(101, 37, PutAction::put_replace);
    EXPECT_EQ(screen().pixels(), before);
}

TEST_F(ImageBlocksTest, XorTwiceRestoresTheScreen) {
    paint_pattern();
    capture(0, 0, 30, 24);
    const platform::Framebuffer::Pixels before = screen().pixels();
    put(333, 211, PutAction::put_xor);
    // Without this check a put that did nothing at all would pass the comparison after the second
    // one.
    EXPECT_NE(screen().pixels(), before);
    put(333, 211, PutAction::put_xor);
    EXPECT_EQ(screen().pixels(), before);
}

TEST_F(ImageBlocksTest, EachActionCombinesTheFourBitsOfAPixel) {
    struct Case {
        PutAction action;
        std::uint8_t screen_colour, block_colour, result;
    };
    // Inverting ignores the screen and flips the block's four bits: 6 is 0110 and becomes 1001, or
    // 9. The others work bit by bit, such as 12 and 10, 1100 with 1010, giving 1000 for AND and
    // 0110 for XOR.
    const Case cases[] = {
        {PutAction::put_or, 5, 10, 15},      {PutAction::put_or, 1, 4, 5},
        {PutAction::put_and, 12, 10, 8},     {PutAction::put_and, 7, 0, 0},
        {PutAction::put_inverted, 3, 0, 15}, {PutAction::put_inverted, 9, 6, 9},
        {PutAction::put_replace, 9, 6, 6},   {PutAction::put_xor, 12, 10, 6},
        {PutAction::put_xor, 15, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "action " << static_cast<int>(c.action) << ", " << int(c.screen_colour)
                     << " with " << int(c.block_colour));
        // The block is captured before the fill, which would otherwise replace its pixel with the
        // screen colour.
        screen().set_pixel(0, 0, c.block_colour);
        capture(0, 0, 0, 0);
        screen().fill_all(c.screen_colour);
        put(77, 5, c.action);
        EXPECT_EQ(screen().pixel(77, 5), c.result);
        EXPECT_EQ(screen().pixel(76, 5), c.screen_colour);
        // A block one pixel wide carries seven padding bits. Were they drawn, AND would blacken
        // this neighbour and the inverted put would turn it white.
        EXPECT_EQ(screen().pixel(78, 5), c.screen_colour);
    }
}

TEST_F(ImageBlocksTest, AndWithABlackBlockBlackensItsRectangleOnly) {
    capture(600, 400, 620, 420); // still black
    paint_pattern();
    put(50, 60, PutAction::put_and);
    // The window runs to column 73 because a 21-pixel row is stored as 24 bits: columns 71 to 73
    // are where the padding would land.
    for (int y = 58; y < 84; ++y) {
        for (int x = 48; x < 74; ++x) {
            const bool inside = x >= 50 && x <= 70 && y >= 60 && y <= 80;
            ASSERT_EQ(screen().pixel(x, y), inside ? 0 : pattern(x, y)) << x << ", " << y;
        }
    }
}

TEST_F(ImageBlocksTest, AnyXGivesTheSamePixels) {
    paint_pattern();
    capture(200, 100, 228, 120); // 29 wide: four bytes a plane row
    // The positions begin at several places within a group of eight columns, and 611 puts the last
    // of the 29 columns at 639, the right edge.
    for (int x : {0, 1, 2, 7, 8, 13, 600, 611}) {
        SCOPED_TRACE(x);
        screen().fill_all(0);
        put(static_cast<Real>(x), 300, PutAction::put_replace);
        for (int y = 299; y <= 321; ++y) {
            for (int dx = -1; dx <= 29; ++dx) {
                // At x = 0 the column to the left, and at x = 611 the one to the right, is off the
                // screen and has no pixel to read.
                if (x + dx < 0 || x + dx >= SCREEN_WIDTH) {
                    continue;
                }
                const bool inside = dx >= 0 && dx < 29 && y >= 300 && y <= 320;
                ASSERT_EQ(screen().pixel(x + dx, y), inside ? pattern(200 + dx, y - 200) : 0)
                    << "x " << x + dx << ", y " << y;
            }
        }
    }
}

TEST_F(ImageBlocksTest, UnknownActionsAreRefused) {
    // A valid block is in storage, so the refusals below can come only from the action.
    capture(0, 0, 3, 3);
    paint_pattern();
    const platform::Framebuffer::Pixels before = screen().pixels();
    for (std::int16_t value : {-1, 5, 100}) {
        EXPECT_EQ(error_code_of([&] { put(10, 10, static_cast<PutAction>(value)); }),
                  ILLEGAL_FUNCTION_CALL)
            << value;
    }
    EXPECT_EQ(screen().pixels(), before);
}

TEST_F(ImageBlocksTest, ABlockClaimingMoreThanItsStorageIsRefused) {
    paint_pattern();
    const platform::Framebuffer::Pixels before = screen().pixels();
    // Twelve bytes, far short of the 256 that the 21 by 21 header written below calls for.
    std::array<Real, 3> small{};
    const std::uint8_t header[] = {21, 0, 21, 0};
    std::memcpy(small.data(), header, sizeof header);
    set_first_point(10, 10);
    EXPECT_EQ(error_code_of([&] { put_image(small, PutAction::put_replace); }),
              ILLEGAL_FUNCTION_CALL);
    // Width 0 and height 1 would need only the four header bytes, which do fit, so an empty block
    // has to be refused for its width and not for its size.
    const std::uint8_t empty[] = {0, 0, 1, 0};
    std::memcpy(small.data(), empty, sizeof empty);
    set_first_point(10, 10);
    EXPECT_EQ(error_code_of([&] { put_image(small, PutAction::put_replace); }),
              ILLEGAL_FUNCTION_CALL);
    EXPECT_EQ(screen().pixels(), before);
}

TEST_F(ImageBlocksTest, TheTextScreenRefusesBlocks) {
    // Captured while graphics mode is still on, so that the put further down has a valid block and
    // fails because of the mode alone.
    capture(0, 0, 3, 3);
    const std::array<std::optional<int>, 1> text{0};
    set_screen_mode(text);
    EXPECT_EQ(error_code_of([&] { capture(0, 0, 3, 3); }), ILLEGAL_FUNCTION_CALL);
    EXPECT_EQ(error_code_of([&] { put(0, 0, PutAction::put_replace); }), ILLEGAL_FUNCTION_CALL);
}

} // namespace
} // namespace klot::services
