/*
 * Encodes one patterned screen with encode_png and with the libpng writer behind save_png, then
 * loads both files and compares colour numbers and palettes. The exact size of the encoder's
 * output is checked as well, which pins its uncompressed layout.
 */
#include "files/png_encoder.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files/png_file.h"
#include "services/screen_and_boxes.h"

namespace klot::files {
using namespace klot::platform;
namespace {

namespace fs = std::filesystem;

// libpng checks every chunk's CRC and the stream's Adler-32 when it reads the file back.
TEST(PngEncoderTest, LibpngReadsTheSameColourNumbersAndPaletteAsTheLibpngWriterWrote) {
    Framebuffer screen;
    screen.set_palette(services::DEFAULT_PALETTE);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            screen.set_pixel(x, y, static_cast<std::uint8_t>((x * 7 + y * 3 + x * y) % 16));
        }
    }
    const fs::path folder =
        fs::temp_directory_path() / ("klot-png-encoder-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string ours = (folder / "ours.png").string();
    const std::string theirs = (folder / "libpng.png").string();
    const std::vector<std::uint8_t> bytes = encode_png(screen);
    std::ofstream(ours, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(save_png(screen, theirs), std::nullopt);

    const IndexedImage read = load_png_indices(ours);
    const IndexedImage expected = load_png_indices(theirs);
    fs::remove_all(folder);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.indices, expected.indices);
    EXPECT_EQ(read.palette, expected.palette);
    // Signature, four chunks, the rows behind their filter bytes in 5-byte-headed blocks.
    const std::size_t raw = SCREEN_HEIGHT * (SCREEN_WIDTH + 1);
    const std::size_t blocks = (raw + 65534) / 65535;
    // Each chunk costs 12 bytes for length, type and CRC; the palette is 16 * 3 = 48, and the zlib
    // stream adds a 2-byte header and a 4-byte checksum. For 640 by 480, raw is 480 * 641 =
    // 307680, which needs 5 blocks, 307828 bytes in all.
    EXPECT_EQ(bytes.size(), 8 + (12 + 13) + (12 + 48) + (12 + 2 + raw + 5 * blocks + 4) + 12);
}

} // namespace
} // namespace klot::files
