#pragma once

#include <cstdint>
#include <vector>

#include "platform/framebuffer.h"

namespace klot::files {

// The screen as the bytes of an 8-bit indexed PNG with the palette in 8-bit levels, its
// pixels in stored (uncompressed) deflate blocks: no compression library needed, for builds
// that have none. Any PNG reader reads it as the same colour numbers and palette.
std::vector<std::uint8_t> encode_png(const platform::Framebuffer& screen);

} // namespace klot::files
