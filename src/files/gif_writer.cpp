#include "files/gif_writer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gif_lib.h>
#include <stdexcept>
#include <string>

namespace klot::files {

namespace {

using platform::Framebuffer;
using platform::PALETTE_SIZE;
using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;
using Palette = std::array<platform::Rgb6, PALETTE_SIZE>;

constexpr int COLOUR_BITS = 4; // 16 colours
constexpr std::array<GifByteType, 3> LOOP_FOR_EVER{1, 0, 0};

struct Rect {
    int x = 0;
    int y = 0;
    int width = SCREEN_WIDTH;
    int height = SCREEN_HEIGHT;
};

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
    while (std::memcmp(before.row(bottom).data(), after.row(bottom).data(), SCREEN_WIDTH) == 0) {
        --bottom;
    }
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
    return NO_TRANSPARENT_COLOR;
}

int append_bytes(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

ColourMap colour_map(const Palette& palette) {
    std::array<GifColorType, PALETTE_SIZE> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {platform::level_to_8bit(palette[i].red),
                      platform::level_to_8bit(palette[i].green),
                      platform::level_to_8bit(palette[i].blue)};
    }
    ColourMap map{GifMakeMapObject(PALETTE_SIZE, colours.data())};
    if (!map) {
        throw std::runtime_error("out of memory");
    }
    return map;
}

} // namespace

// The GIF library's file, writing into bytes, and the picture the file shows so far.
struct GifWriter::Encoder {
    std::vector<std::uint8_t> bytes;
    GifFileType* gif = nullptr;
    Palette global_palette{};
    std::optional<Framebuffer> shown;

    explicit Encoder(const Palette& palette) : global_palette(palette) {
        int error = 0;
        gif = EGifOpen(&bytes, append_bytes, &error);
        if (gif == nullptr) {
            throw std::runtime_error(GifErrorString(error));
        }
        EGifSetGifVersion(gif, true);
        check(EGifPutScreenDesc(gif, SCREEN_WIDTH, SCREEN_HEIGHT, COLOUR_BITS, 0,
                                colour_map(palette).get()));
        check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
        check(EGifPutExtensionBlock(gif, static_cast<int>(LOOP_FOR_EVER.size()),
                                    LOOP_FOR_EVER.data()));
        check(EGifPutExtensionTrailer(gif));
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder() {
        if (gif != nullptr) {
            int error = 0;
            EGifCloseFile(gif, &error);
        }
    }

    void check(int result) const {
        if (result == GIF_ERROR) {
            throw std::runtime_error(GifErrorString(gif->Error));
        }
    }

    std::vector<std::uint8_t> close() {
        int error = 0;
        const int result = EGifCloseFile(gif, &error); // writes the trailer and frees the file
        gif = nullptr;
        if (result == GIF_ERROR) {
            throw std::runtime_error(GifErrorString(error));
        }
        return std::move(bytes);
    }

    // The picture over what is shown, held for delay hundredths of a second.
    void put(const Framebuffer& picture, std::int64_t delay) {
        const bool new_palette = !shown || !same_palette(shown->palette(), picture.palette());
        std::optional<Rect> rect = new_palette ? Rect{} : changed_rect(*shown, picture);
        int transparent = NO_TRANSPARENT_COLOR;
        if (!rect) {
            rect = Rect{0, 0, 1, 1}; // nothing changed: one pixel as it is holds the time
        } else if (!new_palette) {
            transparent = free_colour(*shown, picture, *rect);
        }
        const int held = static_cast<int>(std::min<std::int64_t>(delay, GIF_MAX_DELAY));
        put_image(picture, *rect, transparent, held);
        shown = picture;
        for (delay -= held; delay > 0; delay -= GIF_MAX_DELAY) {
            put_image(picture, Rect{0, 0, 1, 1}, NO_TRANSPARENT_COLOR,
                      static_cast<int>(std::min<std::int64_t>(delay, GIF_MAX_DELAY)));
        }
    }

    void put_image(const Framebuffer& picture, const Rect& rect, int transparent, int delay) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay;
        control.TransparentColor = transparent;
        std::array<GifByteType, 4> extension{};
        EGifGCBToExtension(&control, extension.data());
        check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension.size()),
                               extension.data()));
        const bool own_palette = !same_palette(picture.palette(), global_palette);
        const ColourMap local = own_palette ? colour_map(picture.palette()) : ColourMap{};
        check(EGifPutImageDesc(gif, rect.x, rect.y, rect.width, rect.height, false, local.get()));
        std::vector<GifPixelType> line(static_cast<std::size_t>(rect.width));
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                const std::uint8_t colour = picture.pixel(x, y);
                const bool stays =
                    transparent != NO_TRANSPARENT_COLOR && shown && shown->pixel(x, y) == colour;
                line[static_cast<std::size_t>(x - rect.x)] =
                    static_cast<GifPixelType>(stays ? transparent : colour);
            }
            check(EGifPutLine(gif, line.data(), rect.width));
        }
        release_image_map();
    }

    // The library keeps a copy of a picture's own palette and, at the next picture without
    // one, drops the pointer unfreed; the copy is needed only while the picture is written.
    void release_image_map() const {
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
};

GifWriter::GifWriter() = default;
GifWriter::~GifWriter() = default;

void GifWriter::add(const platform::Framebuffer& screen, double seconds) {
    if (pending_ && same_picture(*pending_, screen)) {
        end_seconds_ += seconds;
        return;
    }
    if (pending_) {
        write_pending(false);
    }
    pending_ = screen;
    end_seconds_ += seconds;
}

// A picture that would be shown for less than the shortest delay is left out; the last one
// always stays.
void GifWriter::write_pending(bool last) {
    std::int64_t delay = std::llround(end_seconds_ * 100) - written_hundredths_;
    if (delay < GIF_MIN_DELAY) {
        if (!last) {
            return;
        }
        delay = GIF_MIN_DELAY;
    }
    if (!encoder_) {
        encoder_ = std::make_unique<Encoder>(pending_->palette());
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
    std::vector<std::uint8_t> bytes = encoder_->close();
    encoder_.reset();
    return bytes;
}

} // namespace klot::files
