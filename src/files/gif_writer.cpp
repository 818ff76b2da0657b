/*
 * Turns screens and their durations into the bytes of an animated GIF. add() holds back the newest
 * picture, because its duration is known only once a different one arrives or finish() is called.
 * write_pending() then turns the running time into a delay in hundredths and hands picture and
 * delay to Encoder, which is made at the first picture written. Encoder compares the picture with
 * the one the file shows so far and passes the differing rectangle on to the GifEncoder it owns.
 */
#include "files/gif_writer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace klot::files {

namespace {

using platform::Framebuffer;
using platform::PALETTE_SIZE;
using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;
using Palette = GifPalette;

using Rect = GifRect;

bool same_palette(const Palette& a, const Palette& b) {
    return std::memcmp(a.data(), b.data(), sizeof(Palette)) == 0;
}

bool same_picture(const Framebuffer& a, const Framebuffer& b) {
    return same_palette(a.palette(), b.palette()) && a.pixels() == b.pixels();
}

// The smallest rectangle holding every pixel that differs; nothing when none does.
std::optional<Rect> changed_rect(const Framebuffer& before, const Framebuffer& after) {
    int top = 0;
    while (top < SCREEN_HEIGHT &&
           std::memcmp(before.row(top).data(), after.row(top).data(), SCREEN_WIDTH) == 0) {
        ++top;
    }
    if (top == SCREEN_HEIGHT) {
        return std::nullopt;
    }
    int bottom = SCREEN_HEIGHT - 1;
    // No bounds check is needed: row top is known to differ, so the walk upwards stops there at
    // the latest.
    while (std::memcmp(before.row(bottom).data(), after.row(bottom).data(), SCREEN_WIDTH) == 0) {
        --bottom;
    }
    // Both start outside the screen, and a row can only widen them. With differences at (10, 3)
    // and (4, 5), row 3 sets both to 10 and row 5 moves left to 4, which gives x 4, y 3, width 7,
    // height 3.
    int left = SCREEN_WIDTH;
    int right = -1;
    for (int y = top; y <= bottom; ++y) {
        const auto old_row = before.row(y);
        const auto new_row = after.row(y);
        for (int x = 0; x < left; ++x) {
            if (old_row[x] != new_row[x]) {
                left = x;
                break;
            }
        }
        for (int x = SCREEN_WIDTH - 1; x > right; --x) {
            if (old_row[x] != new_row[x]) {
                right = x;
                break;
            }
        }
    }
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

// A colour number that no changed pixel of rect takes, to stand for the pixels that stay.
int free_colour(const Framebuffer& before, const Framebuffer& after, const Rect& rect) {
    // One bit for each colour number, so the numbers must stay below the bit width of unsigned.
    // Changed pixels of colours 0, 1 and 3 give binary 1011, and 2 is returned. A pixel that stays
    // may have colour 2 as well, since it is sent as transparent anyway.
    unsigned used = 0;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        for (int x = rect.x; x < rect.x + rect.width; ++x) {
            if (before.pixel(x, y) != after.pixel(x, y)) {
                used |= 1U << after.pixel(x, y);
            }
        }
    }
    for (int colour = 0; colour < PALETTE_SIZE; ++colour) {
        if ((used & (1U << colour)) == 0) {
            return colour;
        }
    }
    return GIF_NO_TRANSPARENT;
}

} // namespace

// The encoder, made at the first picture, and the picture the file shows so far.
struct GifWriter::Encoder {
    std::unique_ptr<GifEncoder> out;
    Palette global_palette{};
    std::optional<Framebuffer> shown;

    Encoder(GifEncoderMaker make, const Palette& palette)
        : out(make(palette)), global_palette(palette) {}

    // The picture over what is shown, held for delay hundredths of a second.
    void put(const Framebuffer& picture, std::int64_t delay) {
        // Colour numbers can be compared only under one palette. Under a new one the same number
        // may be another colour, so no difference is taken and no number is made transparent.
        const bool new_palette = !shown || !same_palette(shown->palette(), picture.palette());
        std::optional<Rect> rect = new_palette ? Rect{} : changed_rect(*shown, picture);
        int transparent = GIF_NO_TRANSPARENT;
        if (!rect) {
            rect = Rect{0, 0, 1, 1}; // nothing changed: one pixel as it is holds the time
        } else if (!new_palette) {
            transparent = free_colour(*shown, picture, *rect);
        }
        const int held = static_cast<int>(std::min<std::int64_t>(delay, GIF_MAX_DELAY));
        put_image(picture, *rect, transparent, held);
        // Must come after put_image(), which still needs the earlier picture to find the pixels
        // that stay.
        shown = picture;
        // A delay of 70000 becomes 65535 on the picture itself and 4465 on one repeated pixel.
        for (delay -= held; delay > 0; delay -= GIF_MAX_DELAY) {
            put_image(picture, Rect{0, 0, 1, 1}, GIF_NO_TRANSPARENT,
                      static_cast<int>(std::min<std::int64_t>(delay, GIF_MAX_DELAY)));
        }
    }

    void put_image(const Framebuffer& picture, const Rect& rect, int transparent, int delay) {
        std::vector<std::uint8_t> colours;
        colours.reserve(static_cast<std::size_t>(rect.width) *
                        static_cast<std::size_t>(rect.height));
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                const std::uint8_t colour = picture.pixel(x, y);
                const bool stays =
                    transparent != GIF_NO_TRANSPARENT && shown && shown->pixel(x, y) == colour;
                colours.push_back(stays ? static_cast<std::uint8_t>(transparent) : colour);
            }
        }
        const bool own_palette = !same_palette(picture.palette(), global_palette);
        out->put_image(rect, transparent, delay, own_palette ? &picture.palette() : nullptr,
                       colours);
    }
};

GifWriter::GifWriter(GifEncoderMaker make) : make_(make) {}
GifWriter::~GifWriter() = default;

void GifWriter::add(const platform::Framebuffer& screen, double seconds) {
    if (pending_ && same_picture(*pending_, screen)) {
        end_seconds_ += seconds;
        return;
    }
    // Must come before seconds is added below, while end_seconds_ still marks the end of the
    // pending picture.
    if (pending_) {
        write_pending(false);
    }
    pending_ = screen;
    end_seconds_ += seconds;
}

// A picture that would be shown for less than the shortest delay is left out; the last one
// always stays.
void GifWriter::write_pending(bool last) {
    // With pictures of 1/60 s, the first ends at 1.67 hundredths and gets 2. The second ends at
    // 3.33, has 3 - 2 = 1 left and is dropped. The third ends at 5 and gets 5 - 2 = 3, which
    // includes the dropped time because written_hundredths_ did not move.
    std::int64_t delay = std::llround(end_seconds_ * 100) - written_hundredths_;
    if (delay < GIF_MIN_DELAY) {
        if (!last) {
            return;
        }
        delay = GIF_MIN_DELAY;
    }
    if (!encoder_) {
        encoder_ = std::make_unique<Encoder>(make_, pending_->palette());
    }
    encoder_->put(*pending_, delay);
    written_hundredths_ += delay;
}

std::vector<std::uint8_t> GifWriter::finish() {
    if (pending_) {
        write_pending(true);
        pending_.reset();
    }
    if (!encoder_) {
        return {};
    }
    std::vector<std::uint8_t> bytes = encoder_->out->close();
    encoder_.reset();
    return bytes;
}

} // namespace klot::files
