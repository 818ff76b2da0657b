#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/framebuffer.h"

namespace klot::files {

struct Rgb8 {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// Writes the screen as an 8-bit indexed PNG with the palette in 8-bit levels. The file
// appears whole or not at all; on failure, a message naming the path.
std::optional<std::string> save_png(const platform::Framebuffer& screen, const std::string& path);

// An indexed PNG of the screen's size read back: its colour numbers and its palette.
struct IndexedImage {
    std::vector<std::uint8_t> indices; // SCREEN_WIDTH * SCREEN_HEIGHT, row-major
    std::vector<Rgb8> palette;
    std::string error; // empty when the file was read
};

IndexedImage load_png_indices(const std::string& path);

} // namespace klot::files
