#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace klot::platform {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr int PALETTE_SIZE = 16;

// One palette entry; the VGA DAC has 6-bit levels (0 to 63).
struct Rgb6 {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

constexpr std::uint8_t level_to_8bit(std::uint8_t level6) {
    return static_cast<std::uint8_t>(level6 * 255 / 63);
}

// The 640 x 480 indexed screen: one colour number 0 to 15 per pixel, row-major.
// Writes are unclipped: callers must do clipping. Every write marks its rows dirty so a
// window backend converts only what changed since its last present.
class Framebuffer {
  public:
    using Pixels = std::array<std::uint8_t, SCREEN_WIDTH * SCREEN_HEIGHT>;

    std::uint8_t pixel(int x, int y) const { return pixels_[index(x, y)]; }
    std::span<const std::uint8_t> row(int y) const {
        return {pixels_.data() + index(0, y), SCREEN_WIDTH};
    }
    const Pixels& pixels() const { return pixels_; }

    void set_pixel(int x, int y, std::uint8_t colour) {
        pixels_[index(x, y)] = colour;
        mark_dirty(y, y);
    }
    // Fills count pixels of row y from column x with one colour.
    void fill_span(int x, int y, int count, std::uint8_t colour) {
        std::memset(pixels_.data() + index(x, y), colour, static_cast<std::size_t>(count));
        mark_dirty(y, y);
    }
    // Copies colours into row y from column x.
    void write_span(int x, int y, std::span<const std::uint8_t> colours) {
        std::memcpy(pixels_.data() + index(x, y), colours.data(), colours.size());
        mark_dirty(y, y);
    }
    // Fills a width x height rectangle from (x, y) with one colour.
    void fill_rect(int x, int y, int width, int height, std::uint8_t colour) {
        paint_rect(x, y, width, height, [colour](std::span<std::uint8_t> row, int) {
            fill_bytes(row.data(), row.size(), colour);
        });
    }
    // Calls paint(row, line) for each row of a width x height rectangle from (x, y): row is
    // the rectangle's part of that screen row, line counts from 0 at the top. The rows are
    // marked dirty once for the whole rectangle, which is what makes it cheaper than spans.
    template <typename Paint> void paint_rect(int x, int y, int width, int height, Paint paint) {
        if (width <= 0 || height <= 0) {
            return;
        }
        for (int line = 0; line < height; ++line) {
            paint(std::span<std::uint8_t>(pixels_.data() + index(x, y + line),
                                          static_cast<std::size_t>(width)),
                  line);
        }
        mark_dirty(y, y + height - 1);
    }
    // Copies a rectangle out, width colours per row, into out (width * height entries).
    void read_rect(int x, int y, int width, int height, std::span<std::uint8_t> out) const {
        for (int row = 0; row < height; ++row) {
            std::memcpy(out.data() + static_cast<std::size_t>(row) * width,
                        pixels_.data() + index(x, y + row), static_cast<std::size_t>(width));
        }
    }
    void fill_all(std::uint8_t colour) {
        pixels_.fill(colour);
        mark_dirty(0, SCREEN_HEIGHT - 1);
    }
    // Moves rows [from_top, from_top + count) to start at row to_top.
    void move_rows(int from_top, int to_top, int count) {
        std::memmove(pixels_.data() + index(0, to_top), pixels_.data() + index(0, from_top),
                     static_cast<std::size_t>(count) * SCREEN_WIDTH);
        mark_dirty(std::min(from_top, to_top), std::max(from_top, to_top) + count - 1);
    }

    const std::array<Rgb6, PALETTE_SIZE>& palette() const { return palette_; }
    void set_palette(const std::array<Rgb6, PALETTE_SIZE>& palette) {
        palette_ = palette;
        mark_dirty(0, SCREEN_HEIGHT - 1);
    }

    // Rows changed since the last take_dirty_rows; first > last when none.
    struct RowRange {
        int first;
        int last;
        bool empty() const { return first > last; }
    };
    RowRange take_dirty_rows() {
        RowRange range = dirty_;
        dirty_ = {SCREEN_HEIGHT, -1};
        return range;
    }

  private:
    // Rows up to this long are filled with a few overlapping stores instead of a call.
    static constexpr std::size_t INLINE_FILL_LIMIT = 64;

    template <std::size_t SIZE> static void store_repeated(std::uint8_t* to, std::uint8_t value) {
        std::array<std::uint8_t, SIZE> repeated;
        repeated.fill(value);
        std::memcpy(to, repeated.data(), SIZE);
    }
    // Fills the first and the last SIZE bytes of count (SIZE to 2 * SIZE) bytes.
    template <std::size_t SIZE>
    static void store_ends(std::uint8_t* to, std::size_t count, std::uint8_t value) {
        store_repeated<SIZE>(to, value);
        store_repeated<SIZE>(to + count - SIZE, value);
    }
    static void fill_bytes(std::uint8_t* to, std::size_t count, std::uint8_t value) {
        if (count > INLINE_FILL_LIMIT) {
            std::memset(to, value, count);
        } else if (count >= 16) {
            for (std::size_t at = 16; at < count - 16; at += 16) {
                store_repeated<16>(to + at, value);
            }
            store_ends<16>(to, count, value);
        } else if (count >= 8) {
            store_ends<8>(to, count, value);
        } else if (count >= 4) {
            store_ends<4>(to, count, value);
        } else if (count >= 2) {
            store_ends<2>(to, count, value);
        } else if (count == 1) {
            *to = value;
        }
    }
    static constexpr std::size_t index(int x, int y) {
        return static_cast<std::size_t>(y) * SCREEN_WIDTH + static_cast<std::size_t>(x);
    }
    void mark_dirty(int first, int last) {
        dirty_.first = std::min(dirty_.first, first);
        dirty_.last = std::max(dirty_.last, last);
    }

    Pixels pixels_{};
    std::array<Rgb6, PALETTE_SIZE> palette_{};
    RowRange dirty_{0, SCREEN_HEIGHT - 1};
};

} // namespace klot::platform
