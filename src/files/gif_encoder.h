#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/framebuffer.h"

namespace klot::files {

using GifPalette = std::array<platform::Rgb6, platform::PALETTE_SIZE>;

// The colour number that stands for no transparent colour.
constexpr int GIF_NO_TRANSPARENT = -1;

struct GifRect {
    int x = 0;
    int y = 0;
    int width = platform::SCREEN_WIDTH;
    int height = platform::SCREEN_HEIGHT;
};

// The bytes of a looping 640x480 GIF of 16 colours, one image at a time.
class GifEncoder {
  public:
    virtual ~GifEncoder() = default;
    // An image over rect, held delay hundredths, its colour numbers row by row; local is its own
    // palette, or null for the global one.
    virtual void put_image(const GifRect& rect, int transparent, int delay, const GifPalette* local,
                           const std::vector<std::uint8_t>& colours) = 0;
    // The file's bytes, trailer included; the encoder is then spent.
    virtual std::vector<std::uint8_t> close() = 0;
};

using GifEncoderMaker = std::unique_ptr<GifEncoder> (*)(const GifPalette& global);

// The build's encoder: the GIF library's where there is one, else our own.
std::unique_ptr<GifEncoder> make_gif_encoder(const GifPalette& global);
// Our own encoder, which needs no library.
std::unique_ptr<GifEncoder> make_own_gif_encoder(const GifPalette& global);

} // namespace klot::files
