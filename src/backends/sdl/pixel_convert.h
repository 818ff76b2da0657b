#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/framebuffer.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace klot::backends {

// One ARGB8888 value for each colour number, alpha opaque.
using ArgbPalette = std::array<std::uint32_t, platform::PALETTE_SIZE>;

inline ArgbPalette argb_palette(const std::array<platform::Rgb6, platform::PALETTE_SIZE>& palette) {
    ArgbPalette argb{};
    for (std::size_t i = 0; i < argb.size(); ++i) {
        argb[i] = 0xFF000000u | std::uint32_t{platform::level_to_8bit(palette[i].red)} << 16 |
                  std::uint32_t{platform::level_to_8bit(palette[i].green)} << 8 |
                  platform::level_to_8bit(palette[i].blue);
    }
    return argb;
}

namespace detail {

// Colour numbers are 0 to 15; the mask keeps any other byte inside the table.
inline void convert_scalar(std::span<const std::uint8_t> indices, const ArgbPalette& palette,
                           std::uint32_t* out) {
    for (std::size_t i = 0; i < indices.size(); ++i) {
        out[i] = palette[indices[i] & 0x0F];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels per step: one byte shuffle per colour channel looks up all sixteen at once,
// then the channels are interleaved into B, G, R, A bytes.
__attribute__((target("ssse3"))) inline void convert_ssse3(std::span<const std::uint8_t> indices,
                                                           const ArgbPalette& palette,
                                                           std::uint32_t* out) {
    alignas(16) std::array<std::uint8_t, 16> blue{};
    alignas(16) std::array<std::uint8_t, 16> green{};
    alignas(16) std::array<std::uint8_t, 16> red{};
    for (std::size_t i = 0; i < 16; ++i) {
        blue[i] = static_cast<std::uint8_t>(palette[i]);
        green[i] = static_cast<std::uint8_t>(palette[i] >> 8);
        red[i] = static_cast<std::uint8_t>(palette[i] >> 16);
    }
    const __m128i blue_table = _mm_load_si128(reinterpret_cast<const __m128i*>(blue.data()));
    const __m128i green_table = _mm_load_si128(reinterpret_cast<const __m128i*>(green.data()));
    const __m128i red_table = _mm_load_si128(reinterpret_cast<const __m128i*>(red.data()));
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    std::size_t i = 0;
    for (; i + 16 <= indices.size(); i += 16) {
        __m128i colours = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices.data() + i));
        colours = _mm_and_si128(colours, low_nibble);
        const __m128i b = _mm_shuffle_epi8(blue_table, colours);
        const __m128i g = _mm_shuffle_epi8(green_table, colours);
        const __m128i r = _mm_shuffle_epi8(red_table, colours);
        const __m128i bg_low = _mm_unpacklo_epi8(b, g);
        const __m128i bg_high = _mm_unpackhi_epi8(b, g);
        const __m128i ra_low = _mm_unpacklo_epi8(r, opaque);
        const __m128i ra_high = _mm_unpackhi_epi8(r, opaque);
        auto* target = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(target, _mm_unpacklo_epi16(bg_low, ra_low));
        _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(bg_low, ra_low));
        _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(bg_high, ra_high));
        _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(bg_high, ra_high));
    }
    convert_scalar(indices.subspan(i), palette, out + i);
}

inline bool has_ssse3() {
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}
#endif

} // namespace detail

// Converts colour numbers to ARGB8888 pixels, out holding indices.size() values. The
// palette's alpha must be opaque: the fast path writes 0xFF alpha.
inline void convert_pixels(std::span<const std::uint8_t> indices, const ArgbPalette& palette,
                           std::uint32_t* out) {
#if defined(__x86_64__) || defined(__i386__)
    if (detail::has_ssse3()) {
        detail::convert_ssse3(indices, palette, out);
        return;
    }
#endif
    detail::convert_scalar(indices, palette, out);
}

// Converts the rows [first, last] of the screen into pixel memory whose row y starts at
// pixels + (y - first) * pitch bytes, as a locked texture hands it out.
inline void convert_rows(const platform::Framebuffer& screen, int first, int last,
                         const ArgbPalette& palette, std::uint8_t* pixels, int pitch) {
    for (int y = first; y <= last; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + std::ptrdiff_t{y - first} * pitch);
        convert_pixels(screen.row(y), palette, row);
    }
}

} // namespace klot::backends
