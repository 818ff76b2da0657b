/*
 * Decodes a GIF held in memory into full-screen pictures and turns framebuffers and indexed images
 * into the same 0xRRGGBB pixels, so that tests can compare them. decode_gif lets giflib pull the
 * bytes through read_bytes, then runs compose once per image on one shared canvas. Images must be
 * composed in file order, because each one draws over what the earlier ones left. A failed read
 * comes back as text in the result's error member.
 */
#include "support/gif_decode.h"

#include <algorithm>
#include <cstring>
#include <gif_lib.h>

namespace klot::testing {

namespace {

// Holds a reference, so the string must outlive the decoding; at marks how far giflib has read.
struct Reading {
    const std::string& bytes;
    std::size_t at = 0;
};

// Input callback for giflib. Near the end it hands over fewer bytes than asked, and 0 once the
// string is used up, which is how giflib learns that the data has ended.
int read_bytes(GifFileType* gif, GifByteType* into, int count) {
    auto* reading = static_cast<Reading*>(gif->UserData);
    const std::size_t left = reading->bytes.size() - reading->at;
    const std::size_t taken = std::min(left, static_cast<std::size_t>(count));
    std::memcpy(into, reading->bytes.data() + reading->at, taken);
    reading->at += taken;
    return static_cast<int>(taken);
}

std::uint32_t rgb(const GifColorType& colour) {
    return (std::uint32_t{colour.Red} << 16) | (std::uint32_t{colour.Green} << 8) | colour.Blue;
}

// Looks for the application block directly followed by its 3-byte data block, hence the loop over
// neighbouring pairs. The count is stored low byte first in bytes 1 and 2: 44 and 1 give 44 + 256
// = 300. Without such a pair the result is -1, which stays distinct from a stored 0.
int loop_count_of(const SavedImage& first) {
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = first.ExtensionBlocks[i];
        const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount == 3) {
            return data.Bytes[1] | (data.Bytes[2] << 8);
        }
    }
    return -1;
}

void compose(const GifFileType& gif, int index, std::vector<std::uint32_t>& canvas,
             GifImage& image) {
    const SavedImage& saved = gif.SavedImages[index];
    GraphicsControlBlock control{};
    // Set beforehand because an image may have no graphics control block; the lookup then leaves
    // these defaults, meaning no delay and no transparent colour.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(const_cast<GifFileType*>(&gif), index, &control);
    const GifImageDesc& desc = saved.ImageDesc;
    // A local colour table takes precedence over the screen's own table.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif.SColorMap;
    image.delay = control.DelayTime;
    image.left = desc.Left;
    image.top = desc.Top;
    image.width = desc.Width;
    image.height = desc.Height;
    image.transparent = control.TransparentColor != NO_TRANSPARENT_COLOR;
    image.own_palette = desc.ColorMap != nullptr;
    image.kept_after = control.DisposalMode == DISPOSE_DO_NOT;
    for (int y = 0; y < desc.Height; ++y) {
        for (int x = 0; x < desc.Width; ++x) {
            const int colour = saved.RasterBits[y * desc.Width + x];
            if (colour != control.TransparentColor) {
                // The image's offset is added before indexing the canvas: on a screen 10 wide,
                // pixel (1, 1) of an image at left 3, top 2 lands at (2 + 1) * 10 + 3 + 1 = 34.
                canvas[static_cast<std::size_t>((desc.Top + y) * gif.SWidth + desc.Left + x)] =
                    rgb(map->Colors[colour]);
            }
        }
    }
}

} // namespace

int DecodedGif::total_delay() const {
    int total = 0;
    for (const GifImage& image : images) {
        total += image.delay;
    }
    return total;
}

DecodedGif decode_gif(const std::string& bytes, Pictures kept) {
    DecodedGif decoded;
    Reading reading{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reading, read_bytes, &error);
    if (gif == nullptr) {
        decoded.error = GifErrorString(error);
        return decoded;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // The error code is read before closing, since DGifCloseFile frees the structure that
        // holds it.
        decoded.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return decoded;
    }
    decoded.width = gif->SWidth;
    decoded.height = gif->SHeight;
    if (gif->ImageCount > 0) {
        decoded.loop_count = loop_count_of(gif->SavedImages[0]);
    }
    std::vector<std::uint32_t> canvas(static_cast<std::size_t>(gif->SWidth * gif->SHeight), 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        GifImage image;
        // Composed even when its picture is not kept, because later pictures build on it. With
        // first_and_last and five images, only images 0 and 4 store a copy of the canvas.
        compose(*gif, i, canvas, image);
        if (kept == Pictures::every || i == 0 || i + 1 == gif->ImageCount) {
            image.picture = canvas;
        }
        decoded.images.push_back(std::move(image));
    }
    DGifCloseFile(gif, &error);
    return decoded;
}

std::vector<std::uint32_t> rgb_pixels(const platform::Framebuffer& screen) {
    std::vector<std::uint32_t> pixels;
    pixels.reserve(screen.pixels().size());
    for (const std::uint8_t colour : screen.pixels()) {
        const platform::Rgb6 level = screen.palette()[colour];
        pixels.push_back((std::uint32_t{platform::level_to_8bit(level.red)} << 16) |
                         (std::uint32_t{platform::level_to_8bit(level.green)} << 8) |
                         platform::level_to_8bit(level.blue));
    }
    return pixels;
}

std::vector<std::uint32_t> rgb_pixels(const files::IndexedImage& image) {
    std::vector<std::uint32_t> pixels;
    pixels.reserve(image.indices.size());
    for (const std::uint8_t colour : image.indices) {
        // at() throws for an index beyond the palette instead of reading past its end.
        const files::Rgb8 level = image.palette.at(colour);
        pixels.push_back((std::uint32_t{level.red} << 16) | (std::uint32_t{level.green} << 8) |
                         level.blue);
    }
    return pixels;
}

std::size_t pixels_differing(const std::vector<std::uint32_t>& a,
                             const std::vector<std::uint32_t>& b) {
    // Unequal sizes count as the larger size, which is never 0, so a picture of the wrong size
    // cannot pass for an equal one.
    if (a.size() != b.size()) {
        return std::max(a.size(), b.size());
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        count += a[i] != b[i] ? 1 : 0;
    }
    return count;
}

} // namespace klot::testing
