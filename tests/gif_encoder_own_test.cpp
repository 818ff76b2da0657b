// Our own GIF encoder against the GIF library's: the same pictures, read back with the library.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/gif_writer.h"
#include "files/png_file.h"
#include "services/screen_and_boxes.h"
#include "support/gif_decode.h"
#include "support/run_program.h"

namespace klot::files {
using namespace klot::platform;
namespace {

using testing::decode_gif;
using testing::DecodedGif;
using testing::GifImage;

DecodedGif decoded(const std::vector<std::uint8_t>& bytes) {
    return decode_gif(std::string(bytes.begin(), bytes.end()));
}

// The screen of a headless replay of recording stopped after frames frames.
Framebuffer screen_after(const std::string& recording, std::uint64_t frames,
                         const testing::TemporaryDirectory& files) {
    // The frame count is in the name, so shots of different counts stay apart; a count asked for
    // twice, as 200 is below, names the same path again.
    const std::string shot = files.path("after-" + std::to_string(frames) + ".png");
    testing::ProgramCall call;
    call.arguments = {"--headless",
                      "--script",
                      KLOT_FIXTURES "/recordings/" + recording,
                      "--max-frames",
                      std::to_string(frames),
                      "--screenshot",
                      shot};
    const testing::ProgramRun run = testing::run_program(KLOT_BINARY, call);
    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT; a failed
    // run is recorded and the function goes on.
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const IndexedImage image = load_png_indices(shot);
    EXPECT_EQ(image.error, "");
    Framebuffer screen;
    // Only the colour indices come from the PNG; the colours are those of DEFAULT_PALETTE.
    screen.set_palette(services::DEFAULT_PALETTE);
    // A shot that did not load has no indices, so the guard skips the copy instead of reading past
    // the end. Rows follow one another: with 640 pixels a row, x 3, y 2 is index 2 * 640 + 3 =
    // 1283.
    for (int y = 0; y < SCREEN_HEIGHT && !image.indices.empty(); ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            screen.set_pixel(x, y, image.indices[static_cast<std::size_t>(y * SCREEN_WIDTH + x)]);
        }
    }
    return screen;
}

// A failed ASSERT leaves only this function, not the test that called it, so nothing that relies
// on these checks may follow the call.
void expect_same_images(const DecodedGif& own, const DecodedGif& library) {
    ASSERT_EQ(own.error, "");
    ASSERT_EQ(library.error, "");
    EXPECT_EQ(own.width, library.width);
    EXPECT_EQ(own.height, library.height);
    EXPECT_EQ(own.loop_count, library.loop_count);
    // Has to stop here when the counts differ, as the loop counts own.images and indexes
    // library.images with the same i.
    ASSERT_EQ(own.images.size(), library.images.size());
    for (std::size_t i = 0; i < own.images.size(); ++i) {
        const GifImage& a = own.images[i];
        const GifImage& b = library.images[i];
        // Compared as a bool, so a mismatch prints the image number and not two whole screens of
        // pixel values.
        EXPECT_EQ(a.picture == b.picture, true) << "image " << i;
        EXPECT_EQ(a.delay, b.delay) << "image " << i;
        EXPECT_EQ(std::vector<int>({a.left, a.top, a.width, a.height}),
                  std::vector<int>({b.left, b.top, b.width, b.height}))
            << "image " << i;
        EXPECT_EQ(a.transparent, b.transparent) << "image " << i;
        EXPECT_EQ(a.own_palette, b.own_palette) << "image " << i;
        EXPECT_EQ(a.kept_after, b.kept_after) << "image " << i;
    }
}

struct RealRun {
    std::string recording;
    std::vector<std::uint64_t> frames; // the screens shown, in turn
};

class OwnGifEncoderRunTest : public ::testing::TestWithParam<RealRun> {};

// Both writers get the same screens and times and differ only in the encoder they are built with,
// so a difference read back points to the encoder.
TEST_P(OwnGifEncoderRunTest, ReadsBackAsTheLibrarysGif) {
    const testing::TemporaryDirectory files;
    std::vector<Framebuffer> screens;
    for (const std::uint64_t frames : GetParam().frames) {
        screens.push_back(screen_after(GetParam().recording, frames, files));
    }
    Framebuffer dimmed = screens.back(); // another palette: a picture with its own table
    auto palette = dimmed.palette();
    palette[0] = {10, 20, 30};
    dimmed.set_palette(palette);
    screens.push_back(dimmed);
    GifWriter own(make_own_gif_encoder);
    GifWriter library;
    // The times run 0.01, 0.14, 0.27 and so on, different for each screen, so a delay written to
    // the wrong image shows up in the comparison.
    double seconds = 0.01;
    for (const Framebuffer& screen : screens) {
        own.add(screen, seconds);
        library.add(screen, seconds);
        seconds += 0.13;
    }
    const std::vector<std::uint8_t> own_bytes = own.finish();
    const std::vector<std::uint8_t> library_bytes = library.finish();
    expect_same_images(decoded(own_bytes), decoded(library_bytes));
}

INSTANTIATE_TEST_SUITE_P(Recordings, OwnGifEncoderRunTest,
                         ::testing::Values(RealRun{"v1_rally_1500.txt", {0, 40, 41, 42, 300, 900}},
                                           RealRun{"v1_escape.txt", {1, 60, 61, 200, 200}}),
                         [](const ::testing::TestParamInfo<RealRun>& run) {
                             // Test names may hold only letters, digits and underscores; the
                             // recordings' names have a dot, so the index is used.
                             return "run" + std::to_string(run.index);
                         });

TEST(OwnGifEncoderTest, TinyPictureReadsBackPixelByPixel) {
    const GifPalette& palette = services::DEFAULT_PALETTE;
    const GifRect rect{5, 7, 3, 2};
    const std::vector<std::uint8_t> colours{1, 2, 3, 15, 0, 9};
    auto encoder = make_own_gif_encoder(palette);
    // Drives the encoder without a GifWriter: one put_image, then close, which returns the bytes
    // of the file.
    encoder->put_image(rect, GIF_NO_TRANSPARENT, 4, nullptr, colours);
    const DecodedGif gif = decoded(encoder->close());
    ASSERT_EQ(gif.error, "");
    ASSERT_EQ(gif.images.size(), 1U);
    const GifImage& image = gif.images[0];
    EXPECT_EQ(image.delay, 4);
    EXPECT_EQ(std::vector<int>({image.left, image.top, image.width, image.height}),
              std::vector<int>({5, 7, 3, 2}));
    EXPECT_FALSE(image.own_palette);
    EXPECT_TRUE(image.kept_after);
    Framebuffer expected;
    expected.set_palette(palette);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Turns a place in the list into a pixel, row by row: i = 4 is column 4 % 3 = 1 and row 4
        // / 3 = 1, so colour 0 lands on (6, 8).
        expected.set_pixel(rect.x + static_cast<int>(i) % 3, rect.y + static_cast<int>(i) / 3,
                           colours[i]);
    }
    const std::vector<std::uint32_t> want = testing::rgb_pixels(expected);
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            const auto at = static_cast<std::size_t>(y * SCREEN_WIDTH + x);
            EXPECT_EQ(image.picture[at], want[at]) << x << "," << y;
        }
    }
}

// Noise fills the 4096-code table many times over, so the codes pass every clear.
TEST(OwnGifEncoderTest, NoiseFillsTheCodeTableAndReadsBack) {
    Framebuffer noise;
    noise.set_palette(services::DEFAULT_PALETTE);
    // A fixed seed gives the same noise on every run. It must not be zero: shifts and XORs of zero
    // stay zero, and the picture would be one flat colour.
    std::uint32_t state = 2463534242U;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            noise.set_pixel(x, y, static_cast<std::uint8_t>(state % PALETTE_SIZE));
        }
    }
    GifWriter own(make_own_gif_encoder);
    own.add(noise, 0.5);
    const std::vector<std::uint8_t> bytes = own.finish();
    // 4096 codes of 12 bits are 6144 bytes, so the 12288 asked for here is twice a full table.
    EXPECT_GT(bytes.size(), 3U * 4096U); // far more than one table's worth of 12-bit codes
    const DecodedGif gif = decoded(bytes);
    ASSERT_EQ(gif.error, "");
    ASSERT_EQ(gif.images.size(), 1U);
    EXPECT_EQ(gif.images[0].picture == testing::rgb_pixels(noise), true);
}

} // namespace
} // namespace klot::files
