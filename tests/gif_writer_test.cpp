/*
 * Adds framebuffers to a GifWriter, reads the finished bytes back with decode_gif and compares
 * each composed picture with the screen that was added. Pictures start from one simple court and
 * differ by a few known pixels, so the rectangle, transparency and palette of each image can be
 * worked out by hand. Times go in as seconds and come back as hundredths. Every add comes before
 * the one finish, which gives the bytes.
 */
#include "files/gif_writer.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/screen_and_boxes.h"
#include "support/gif_decode.h"

namespace klot::files {
using namespace klot::platform;
namespace {

using testing::decode_gif;
using testing::DecodedGif;
using testing::pixels_differing;
using testing::rgb_pixels;

// Two bars of colour 15 at the edges, columns 0 to 1 and 638 to 639, rows 190 to 289. Expected
// rectangles below are worked out from these numbers.
Framebuffer court() {
    Framebuffer screen;
    screen.set_palette(services::DEFAULT_PALETTE);
    screen.fill_rect(0, 190, 2, 100, 15);
    screen.fill_rect(638, 190, 2, 100, 15);
    return screen;
}

DecodedGif written(GifWriter& writer) {
    const std::vector<std::uint8_t> bytes = writer.finish();
    return decode_gif(std::string(bytes.begin(), bytes.end()));
}

TEST(GifWriterTest, EveryPictureComposesAsAdded) {
    std::vector<Framebuffer> pictures{court()};
    // Each picture starts as a copy of the last, so only what is drawn next differs. push_back may
    // be given an element of its own vector, even when it has to grow.
    pictures.push_back(pictures.back());
    pictures.back().fill_rect(300, 200, 20, 10, 4); // a box
    pictures.push_back(pictures.back());
    pictures.back().fill_rect(300, 200, 20, 10, 0);
    pictures.back().fill_rect(306, 204, 20, 10, 4); // moved, overlapping where it was
    pictures.push_back(pictures.back());
    for (int colour = 1; colour < PALETTE_SIZE; ++colour) { // all 16 colours change: no spare
        pictures.back().fill_rect(100 + colour, 50, 1, 3, static_cast<std::uint8_t>(colour));
    }
    // The loop draws colours 1 to 15 and this pixel turns from 4 to 0, so the changes use all 16
    // indices and none is left to mean transparent.
    pictures.back().set_pixel(310, 206, 0); // in the box
    pictures.push_back(pictures[1]);        // back to one shown before
    pictures.push_back(pictures.back());
    pictures.back().fill_rect(0, 190, 2, 100, 0); // far apart: the paddles
    // The right bar moves down 50 rows. Rows 240 to 289 were already colour 15, so below 289 only
    // rows 290 to 339 are new.
    pictures.back().fill_rect(638, 240, 2, 100, 15);
    GifWriter writer;
    for (const Framebuffer& picture : pictures) {
        writer.add(picture, 0.05);
    }
    const DecodedGif gif = written(writer);
    ASSERT_EQ(gif.error, "");
    EXPECT_EQ(gif.width, SCREEN_WIDTH);
    EXPECT_EQ(gif.height, SCREEN_HEIGHT);
    EXPECT_EQ(gif.loop_count, 0);
    ASSERT_EQ(gif.images.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pixels_differing(gif.images[i].picture, rgb_pixels(pictures[i])), 0U)
            << "picture " << i;
        EXPECT_EQ(gif.images[i].delay, 5) << "picture " << i;
        EXPECT_TRUE(gif.images[i].kept_after) << "picture " << i;
        EXPECT_FALSE(gif.images[i].own_palette) << "picture " << i;
    }
    const testing::GifImage& first = gif.images[0];
    EXPECT_EQ(first.width * first.height, SCREEN_WIDTH * SCREEN_HEIGHT);
    EXPECT_FALSE(first.transparent);
    const testing::GifImage& box = gif.images[1];
    EXPECT_EQ((std::vector{box.left, box.top, box.width, box.height}),
              (std::vector{300, 200, 20, 10}));
    EXPECT_TRUE(box.transparent);
    const testing::GifImage& moved = gif.images[2];
    // Covers the old box and the new: columns 300 to 325 and rows 200 to 213, so 26 by 14.
    EXPECT_EQ((std::vector{moved.left, moved.top, moved.width, moved.height}),
              (std::vector{300, 200, 26, 14}));
    EXPECT_FALSE(gif.images[3].transparent);
    const testing::GifImage& paddles = gif.images[5];
    // One rectangle spans both bars: the left one erased from row 190, the right one drawn down to
    // row 339, which makes 150 rows.
    EXPECT_EQ((std::vector{paddles.left, paddles.top, paddles.width, paddles.height}),
              (std::vector{0, 190, 640, 150}));
}

struct Pace {
    double seconds; // each picture's
    int pictures;
};

class GifPaceTest : public ::testing::TestWithParam<Pace> {};

// Every picture differs; those shorter than the shortest delay give their time to the next.
TEST_P(GifPaceTest, DelaysAddUpToTheTimeShown) {
    const Pace pace = GetParam();
    GifWriter writer;
    Framebuffer screen = court();
    for (int i = 0; i < pace.pictures; ++i) {
        // One more pixel each time, along row 10 and on to the next row after SCREEN_WIDTH
        // pictures, so no picture equals the one before.
        screen.fill_rect(i % SCREEN_WIDTH, 10 + i / SCREEN_WIDTH, 1, 1, 9);
        writer.add(screen, pace.seconds);
    }
    const DecodedGif gif = written(writer);
    ASSERT_EQ(gif.error, "");
    ASSERT_FALSE(gif.images.empty());
    // The last picture stays, shown at least the shortest delay.
    const auto total = std::llround(pace.seconds * pace.pictures * 100);
    EXPECT_GE(gif.total_delay(), total);
    EXPECT_LE(gif.total_delay(), total + GIF_MIN_DELAY);
    for (const testing::GifImage& image : gif.images) {
        EXPECT_GE(image.delay, GIF_MIN_DELAY);
        // One hundredth of slack for carried rounding: 1/60 s is 1.67, rounded to 2, so up to 3
        // passes.
        EXPECT_LE(image.delay,
                  std::max<long long>(std::llround(pace.seconds * 100) + 1, GIF_MIN_DELAY + 1));
    }
    // However many short pictures were passed over, the last one added has to be the one left on
    // screen.
    EXPECT_EQ(pixels_differing(gif.images.back().picture, rgb_pixels(screen)), 0U);
}

INSTANTIATE_TEST_SUITE_P(Paces, GifPaceTest,
                         ::testing::Values(Pace{1.0 / 60, 60}, Pace{1.0 / 60, 601},
                                           Pace{1.0 / 30, 31}, Pace{0.004, 100}, Pace{0.25, 3},
                                           Pace{0.001, 1}));

TEST(GifWriterTest, APictureLikeTheOneBeforeAddsItsTime) {
    const Framebuffer a = court();
    Framebuffer b = a;
    b.set_pixel(320, 240, 12);
    GifWriter writer;
    writer.add(a, 0.1);
    writer.add(a, 0.2);
    writer.add(b, 0.3);
    writer.add(b, 0.0);
    const DecodedGif gif = written(writer);
    ASSERT_EQ(gif.images.size(), 2U);
    // 0.1 s and 0.2 s of the same picture join into one image of 30 hundredths; the second b,
    // shown for no time, adds neither time nor an image.
    EXPECT_EQ(gif.images[0].delay, 30);
    EXPECT_EQ(gif.images[1].delay, 30);
    EXPECT_EQ(gif.images[1].width * gif.images[1].height, 1);
}

TEST(GifWriterTest, APictureOfAnotherPaletteCarriesItsOwn) {
    const Framebuffer a = court();
    Framebuffer b = a;
    auto palette = b.palette();
    // Both pictures have the same indices, so a writer that compared only those would miss the
    // change of colour.
    palette[15] = {63, 0, 0};
    b.set_palette(palette);
    GifWriter writer;
    writer.add(a, 0.1);
    writer.add(b, 0.1);
    writer.add(a, 0.1);
    const DecodedGif gif = written(writer);
    ASSERT_EQ(gif.images.size(), 3U);
    EXPECT_TRUE(gif.images[1].own_palette);
    EXPECT_EQ(gif.images[1].width * gif.images[1].height, SCREEN_WIDTH * SCREEN_HEIGHT);
    EXPECT_FALSE(gif.images[2].own_palette);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pixels_differing(gif.images[i].picture, rgb_pixels(i == 1 ? b : a)), 0U) << i;
    }
}

TEST(GifWriterTest, APictureShownLongerThanADelayHoldsIsHeldOn) {
    const Framebuffer a = court();
    Framebuffer b = a;
    b.set_pixel(1, 1, 3);
    GifWriter writer;
    writer.add(a, 700.0);
    writer.add(b, 0.1);
    const DecodedGif gif = written(writer);
    ASSERT_EQ(gif.images.size(), 3U);
    EXPECT_EQ(gif.images[0].delay, GIF_MAX_DELAY);
    // 700 s are 70000 hundredths, more than a GIF's 16-bit delay can hold (65535), so a second
    // image of the same picture carries the rest.
    EXPECT_EQ(gif.images[1].delay, 70000 - GIF_MAX_DELAY);
    EXPECT_EQ(pixels_differing(gif.images[1].picture, rgb_pixels(a)), 0U);
    EXPECT_EQ(pixels_differing(gif.images[2].picture, rgb_pixels(b)), 0U);
}

TEST(GifWriterTest, NoPictureNoFile) {
    GifWriter writer;
    EXPECT_TRUE(writer.finish().empty());
}

} // namespace
} // namespace klot::files
