#pragma once

#include <array>
#include <cstdint>

namespace klot::services {

constexpr int GLYPH_WIDTH = 8;
constexpr int GLYPH_HEIGHT = 16;

// One byte per pixel row, top row first; the high bit is the leftmost pixel.
using Glyph = std::array<std::uint8_t, GLYPH_HEIGHT>;

// The glyph of a character code; control codes and 127 to 255 draw a blank cell.
const Glyph& glyph_of(std::uint8_t code);

} // namespace klot::services
