#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/png_file.h"
#include "platform/framebuffer.h"

namespace klot::testing {

// A GIF read back with the GIF library and composed as a viewer shows it: each image drawn
// over the picture before, its transparent pixels leaving what was there.
struct GifImage {
    std::vector<std::uint32_t> picture; // the whole screen after it, 0xRRGGBB per pixel, if kept
    int delay = 0;                      // hundredths of a second
    int left = 0, top = 0, width = 0, height = 0;
    bool transparent = false; // has a transparent colour
    bool own_palette = false; // carries a local colour table
    bool kept_after = false;  // its disposal is "do not dispose"
};

struct DecodedGif {
    int width = 0;
    int height = 0;
    int loop_count = -1; // of the NETSCAPE2.0 block; -1 when there is none
    std::vector<GifImage> images;
    std::string error; // empty when the file was read
    int total_delay() const;
};

// Which images keep the whole picture after them: a long GIF's would fill the memory.
enum class Pictures { every, first_and_last };

DecodedGif decode_gif(const std::string& bytes, Pictures kept = Pictures::every);

// The screen, and a PNG read back, as 0xRRGGBB pixels.
std::vector<std::uint32_t> rgb_pixels(const platform::Framebuffer& screen);
std::vector<std::uint32_t> rgb_pixels(const files::IndexedImage& image);

// How many pixels differ, for a message.
std::size_t pixels_differing(const std::vector<std::uint32_t>& a,
                             const std::vector<std::uint32_t>& b);

} // namespace klot::testing
