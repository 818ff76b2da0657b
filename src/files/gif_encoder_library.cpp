// GIF bytes written by the GIF library.
#include <algorithm>
#include <gif_lib.h>
#include <stdexcept>

#include "files/gif_encoder.h"

namespace klot::files {

namespace {

constexpr int COLOUR_BITS = 4; // 16 colours
constexpr std::array<GifByteType, 3> LOOP_FOR_EVER{1, 0, 0};

// The library's write callback. UserData is the vector given to EGifOpen, and returning the full
// count tells the library that the write succeeded.
int append_bytes(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapDeleter>;

ColourMap colour_map(const GifPalette& palette) {
    std::array<GifColorType, platform::PALETTE_SIZE> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {platform::level_to_8bit(palette[i].red),
                      platform::level_to_8bit(palette[i].green),
                      platform::level_to_8bit(palette[i].blue)};
    }
    // The library copies the colours into the map, so the local array may go. It returns null
    // unless the count is a power of two.
    ColourMap map{GifMakeMapObject(platform::PALETTE_SIZE, colours.data())};
    if (!map) {
        throw std::runtime_error("out of memory");
    }
    return map;
}

class LibraryGifEncoder final : public GifEncoder {
  public:
    explicit LibraryGifEncoder(const GifPalette& global) {
        int error = 0;
        gif_ = EGifOpen(&bytes_, append_bytes, &error);
        if (gif_ == nullptr) {
            throw std::runtime_error(GifErrorString(error));
        }
        // Extensions belong to GIF89a, and the screen descriptor call writes the signature, so the
        // version has to be set before it.
        EGifSetGifVersion(gif_, true);
        // The library keeps its own copy of the map, so the temporary can be freed when this
        // statement ends.
        check(EGifPutScreenDesc(gif_, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT, COLOUR_BITS,
                                0, colour_map(global).get()));
        // The looping extension goes out as leader, name, data and trailer, in that order and
        // ahead of the first picture.
        check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0"));
        check(EGifPutExtensionBlock(gif_, static_cast<int>(LOOP_FOR_EVER.size()),
                                    LOOP_FOR_EVER.data()));
        check(EGifPutExtensionTrailer(gif_));
    }
    // The library holds the address of bytes_, so the encoder must stay where it was made;
    // deleting the copies rules out moves as well.
    LibraryGifEncoder(const LibraryGifEncoder&) = delete;
    LibraryGifEncoder& operator=(const LibraryGifEncoder&) = delete;
    ~LibraryGifEncoder() override {
        // Reached with an open handle when close was not called. Closing may still append to
        // bytes_, which outlives this body.
        if (gif_ != nullptr) {
            int error = 0;
            EGifCloseFile(gif_, &error);
        }
    }

    void put_image(const GifRect& rect, int transparent, int delay, const GifPalette* local,
                   const std::vector<std::uint8_t>& colours) override {
        // The control block applies to the picture that follows it, so it is written first.
        // GIF_NO_TRANSPARENT has the same value as the library's own marker and passes straight
        // through. Keeping each picture in place lets a later one cover only part of the screen.
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay;
        control.TransparentColor = transparent;
        std::array<GifByteType, 4> extension{};
        EGifGCBToExtension(&control, extension.data());
        check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension.size()),
                               extension.data()));
        // An empty map makes the picture use the global palette.
        const ColourMap map = local != nullptr ? colour_map(*local) : ColourMap{};
        check(EGifPutImageDesc(gif_, rect.x, rect.y, rect.width, rect.height, false, map.get()));
        // EGifPutLine takes a non-const pointer, so each row is copied out of colours, which must
        // hold width times height entries. With a width of 8, row 2 starts at entry 16.
        std::vector<GifPixelType> line(static_cast<std::size_t>(rect.width));
        for (int y = 0; y < rect.height; ++y) {
            const auto row = colours.begin() + static_cast<std::ptrdiff_t>(y) * rect.width;
            std::copy(row, row + rect.width, line.begin());
            check(EGifPutLine(gif_, line.data(), rect.width));
        }
        release_image_map();
    }

    std::vector<std::uint8_t> close() override {
        int error = 0;
        const int result = EGifCloseFile(gif_, &error); // writes the trailer and frees the file
        // The handle is gone even if closing failed, so the destructor must not close it again,
        // and the reason comes from error rather than from gif_.
        gif_ = nullptr;
        if (result == GIF_ERROR) {
            throw std::runtime_error(GifErrorString(error));
        }
        return std::move(bytes_);
    }

  private:
    // Reads the reason from the open handle, so it serves only between a successful EGifOpen and
    // close.
    void check(int result) const {
        if (result == GIF_ERROR) {
            throw std::runtime_error(GifErrorString(gif_->Error));
        }
    }

    // The library keeps a copy of a picture's own palette and, at the next picture without
    // one, drops the pointer unfreed; the copy is needed only while the picture is written.
    void release_image_map() const {
        GifFreeMapObject(gif_->Image.ColorMap);
        gif_->Image.ColorMap = nullptr;
    }

    std::vector<std::uint8_t> bytes_;
    GifFileType* gif_ = nullptr;
};

} // namespace

// gif_encoder_default_own.cpp defines this same function, so a build links one or the other.
std::unique_ptr<GifEncoder> make_gif_encoder(const GifPalette& global) {
    return std::make_unique<LibraryGifEncoder>(global);
}

} // namespace klot::files
