#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace klot::platform {

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr int PALETTE_SIZE = 16;
// The screen's rows in bands of this many, as tall as a text row.
constexpr int BAND_HEIGHT = 16;
constexpr int BANDS = SCREEN_HEIGHT / BAND_HEIGHT;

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
    // A rectangle of the screen handed out for writing.
    struct RectPixels {
        std::uint8_t* top_left;
        int width;
        int height;
        std::uint8_t* row(int line) const {
            return top_left + static_cast<std::size_t>(line) * SCREEN_WIDTH;
        }
    };
    // The pixels of a width x height rectangle from (x, y), for the caller to write. Its rows
    // are marked dirty here, once, which is what makes a rectangle cheaper than its spans.
    RectPixels rect_to_write(int x, int y, int width, int height) {
        if (width > 0 && height > 0) {
            mark_dirty(y, y + height - 1);
        }
        return {pixels_.data() + index(x, y), width, height};
    }
    // Copies a width x height rectangle of colours to (x, y): row r is read from
    // colours + r * pitch.
    void write_rect(int x, int y, int width, int height, const std::uint8_t* colours,
                    std::size_t pitch) {
        const auto count = static_cast<std::size_t>(width);
        put_rows(rect_to_write(x, y, width, height), [=](std::uint8_t* row, int line, auto piece) {
            const std::uint8_t* from = colours + static_cast<std::size_t>(line) * pitch;
            constexpr std::size_t PIECE = decltype(piece)::value;
            if constexpr (PIECE == 0) {
                std::memcpy(row, from, count);
            } else {
                std::memcpy(row, from, PIECE);
                std::memcpy(row + count - PIECE, from + count - PIECE, PIECE);
            }
        });
    }
    // Fills a width x height rectangle from (x, y) with one colour.
    void fill_rect(int x, int y, int width, int height, std::uint8_t colour) {
        const auto count = static_cast<std::size_t>(width);
        put_rows(rect_to_write(x, y, width, height), [=](std::uint8_t* row, int, auto piece) {
            constexpr std::size_t PIECE = decltype(piece)::value;
            if constexpr (PIECE == 0) {
                std::memset(row, colour, count);
            } else {
                std::memset(row, colour, PIECE);
                std::memset(row + count - PIECE, colour, PIECE);
            }
        });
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
        if (count <= 0) {
            return;
        }
        std::memmove(pixels_.data() + index(0, to_top), pixels_.data() + index(0, from_top),
                     static_cast<std::size_t>(count) * SCREEN_WIDTH);
        mark_dirty(std::min(from_top, to_top), std::max(from_top, to_top) + count - 1);
    }

    const std::array<Rgb6, PALETTE_SIZE>& palette() const { return palette_; }
    void set_palette(const std::array<Rgb6, PALETTE_SIZE>& palette) {
        palette_ = palette;
        mark_dirty(0, SCREEN_HEIGHT - 1);
    }

    // Counts the writes that touched a band of rows: while it stays the same, no pixel of
    // the band has changed, so what was drawn there is still there.
    std::uint32_t band_writes(int band) const {
        return band_writes_[static_cast<std::size_t>(band)];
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
    // Puts back a copy taken earlier, band counts and all; every row counts as changed for
    // whoever shows the screen.
    void restore(const Framebuffer& saved) {
        *this = saved;
        dirty_ = {0, SCREEN_HEIGHT - 1};
    }

  private:
    // Runs put(row, line, piece) on each row of rect; piece is a std::integral_constant. For
    // rows up to 32 pixels, such as a sprite's or a paddle's, it is the power of two from
    // half the width to the width, so that two pieces at the row's ends cover it in a couple
    // of plain stores; chosen once for the rectangle, it costs less than a library call per
    // row. Longer rows get 0: one call for the row.
    template <typename Put> static void put_rows(const RectPixels& rect, Put put) {
        if (rect.width > 32) {
            each_row<0>(rect, put);
        } else if (rect.width >= 16) {
            each_row<16>(rect, put);
        } else if (rect.width >= 8) {
            each_row<8>(rect, put);
        } else if (rect.width >= 4) {
            each_row<4>(rect, put);
        } else if (rect.width >= 2) {
            each_row<2>(rect, put);
        } else if (rect.width == 1) {
            each_row<1>(rect, put);
        }
    }
    // Four rows a turn: a sprite's row is a couple of stores, so the loop's own count is
    // a large part of it.
    template <std::size_t PIECE, typename Put>
    static void each_row(const RectPixels& rect, Put put) {
#pragma GCC unroll 4
        for (int line = 0; line < rect.height; ++line) {
            put(rect.row(line), line, std::integral_constant<std::size_t, PIECE>{});
        }
    }
    static constexpr std::size_t index(int x, int y) {
        return static_cast<std::size_t>(y) * SCREEN_WIDTH + static_cast<std::size_t>(x);
    }
    // Rows first to last, first <= last.
    void mark_dirty(int first, int last) {
        dirty_.first = std::min(dirty_.first, first);
        dirty_.last = std::max(dirty_.last, last);
        // Rows are on the screen, so unsigned division is a shift. Most writes touch one band
        // or two, for which a loop one band at a time costs less than a vectorised one.
        auto band = static_cast<unsigned>(first) / BAND_HEIGHT;
        const auto last_band = static_cast<unsigned>(last) / BAND_HEIGHT;
        ++band_writes_[band];
        while (band != last_band) {
            ++band_writes_[++band];
        }
    }

    Pixels pixels_{};
    std::array<Rgb6, PALETTE_SIZE> palette_{};
    RowRange dirty_{0, SCREEN_HEIGHT - 1};
    std::array<std::uint32_t, BANDS> band_writes_{};
};

} // namespace klot::platform
