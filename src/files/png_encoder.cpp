/*
 * Builds a complete PNG in memory from the screen's colour numbers and palette. The rows get their
 * filter bytes, are wrapped in a zlib stream that stores them as they are, and go out as one chunk
 * between the header and palette and the end mark. Two checksums are involved: CRC-32 guards each
 * chunk, and Adler-32 the data inside the zlib stream.
 */
#include "files/png_encoder.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace klot::files {

namespace {

// A stored deflate block holds at most this many bytes.
constexpr std::size_t STORED_BLOCK_LIMIT = 65535;

// Computed at compile time: each entry is the effect of one byte value after eight single-bit
// steps, so crc32 can advance a whole byte per lookup.
constexpr std::array<std::uint32_t, 256> CRC_TABLE = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}();

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// Both sums are reduced at every byte, so they stay below 65521 and fit 16 bits each. The single
// byte 0x61 gives a = 98 and b = 98, so 0x00620062.
std::uint32_t adler32(const std::vector<std::uint8_t>& bytes) {
    constexpr std::uint32_t MODULUS = 65521;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % MODULUS;
        b = (b + a) % MODULUS;
    }
    return (b << 16) | a;
}

// Highest byte first, as PNG and the zlib checksum want it: 640 becomes 00 00 02 80.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               const std::vector<std::uint8_t>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    // Taken after the length, because the CRC covers the type and the data but not the length.
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, crc32(out.data() + start, out.size() - start));
}

// Each row behind its filter byte 0 (none), as the image data before deflate.
std::vector<std::uint8_t> filtered_rows(const platform::Framebuffer& screen) {
    std::vector<std::uint8_t> rows;
    rows.reserve(static_cast<std::size_t>(platform::SCREEN_HEIGHT) * (platform::SCREEN_WIDTH + 1));
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        rows.push_back(0);
        const auto row = screen.row(y);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
}

// A zlib stream of stored blocks.
std::vector<std::uint8_t> stored_zlib(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out{0x78, 0x01}; // deflate, 32 KiB window, no preset dictionary
    std::size_t at = 0;
    // Runs at least once, so that empty input still gets its final block. A screen of 480 rows
    // with 641 bytes each is 307680 bytes: four full blocks and a last one of 45540.
    do {
        const std::size_t count = std::min(STORED_BLOCK_LIMIT, raw.size() - at);
        const bool last = at + count == raw.size();
        out.push_back(last ? 1 : 0);
        const auto length = static_cast<std::uint16_t>(count);
        const auto inverse = static_cast<std::uint16_t>(~length);
        // The length goes low byte first, unlike the PNG fields, and is followed by its
        // complement: 65535 is written FF FF 00 00.
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(inverse), static_cast<std::uint8_t>(inverse >> 8)});
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
    } while (at < raw.size());
    // Taken over the raw bytes, without the block headers.
    put_u32(out, adler32(raw));
    return out;
}

} // namespace

std::vector<std::uint8_t> encode_png(const platform::Framebuffer& screen) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, platform::SCREEN_WIDTH);
    put_u32(header, platform::SCREEN_HEIGHT);
    header.insert(header.end(),
                  {8, 3, 0, 0, 0}); // 8 bits, palette, deflate, no filter, no interlace
    put_chunk(out, "IHDR", header);
    std::vector<std::uint8_t> palette;
    for (const platform::Rgb6& level : screen.palette()) {
        palette.insert(palette.end(),
                       {platform::level_to_8bit(level.red), platform::level_to_8bit(level.green),
                        platform::level_to_8bit(level.blue)});
    }
    // The palette has to come before the image data in an indexed PNG.
    put_chunk(out, "PLTE", palette);
    put_chunk(out, "IDAT", stored_zlib(filtered_rows(screen)));
    put_chunk(out, "IEND", {});
    return out;
}

} // namespace klot::files
