#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "services/real.h"

namespace klot::services {

enum class PutAction : std::int16_t {
    put_or = 0,
    put_and = 1,
    put_inverted = 2,
    put_replace = 3,
    put_xor = 4,
};

// Bytes an ImageBlock of w x h pixels occupies: header, then four plane rows per row.
constexpr std::size_t image_block_size(int width, int height) {
    return 4 + 4 * static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>(height);
}

// A block's colours, one byte a pixel in rows `pitch` apart, and the block bytes (header and
// planes) they were decoded from. Decoding is most of what a put costs and a game puts the
// same sprite frame after frame, so the machine keeps the last block decoded.
struct DecodedBlock {
    std::vector<std::byte> bytes;
    std::vector<std::uint8_t> colours;
    std::size_t pitch = 0;
};

// Captures the rectangle spanned by the pending first and second points into the storage,
// as an ImageBlock beginning at element start_element (4 bytes an element).
void capture_image(std::span<Real> storage, std::size_t start_element = 0);
// Puts the block that begins at element start_element with its top-left pixel at the
// pending first point.
void put_image(std::span<const Real> storage, PutAction action, std::size_t start_element = 0);

} // namespace klot::services
