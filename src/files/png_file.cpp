/*
 * Saves the screen as an indexed PNG through libpng and reads such files back as colour numbers
 * and palette. Saving encodes into a string first and hands it to write_file_atomically, so an
 * encoding error leaves the target untouched. libpng reports errors by a long jump: on_png_error
 * stores the message in the caller's string and jumps to the setjmp point, where the libpng
 * structures are freed and false is returned. The public functions turn that into a message with
 * the path.
 */
#include "files/png_file.h"

#include "files/atomic_file.h"

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klot::files {

namespace {

// libpng reports through these; the message goes to the caller's string and the call
// returns to its setjmp point.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    // libpng does not expect its error handler to return.
    png_longjmp(png, 1);
}

// Ignores warnings, which libpng would otherwise print to stderr.
void on_png_warning(png_structp, png_const_charp) {}

std::string system_error(const std::string& doing, const std::string& path) {
    return "cannot " + doing + " " + path + ": " + std::strerror(errno);
}

std::string write_failure(const std::string& path, const std::string& reason) {
    return "cannot write screenshot '" + path + "': " + reason;
}

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
}

// There is nothing to flush in a string. With a null pointer libpng would use its own flush, which
// takes the I/O pointer for a FILE.
void flush_nothing(png_structp) {}

// Nothing with a destructor lives in the frames between setjmp and libpng's longjmp.
bool write_png(std::string& bytes, const platform::Framebuffer& screen, std::string& error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    // One null check covers both failures, since no info is made without the main structure.
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    // The palette and the row pointers are filled before setjmp: a local changed between setjmp
    // and the jump would have no dependable value afterwards.
    std::array<png_color, platform::PALETTE_SIZE> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const platform::Rgb6 level = screen.palette()[i];
        palette[i] = {platform::level_to_8bit(level.red), platform::level_to_8bit(level.green),
                      platform::level_to_8bit(level.blue)};
    }
    std::array<png_bytep, platform::SCREEN_HEIGHT> rows{};
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        // libpng only reads the rows it writes out.
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(screen.row(y).data());
    }
    // The first pass returns 0 and goes on. An error in a later libpng call comes back here with
    // 1, and the message is already in error.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, append_to_string, flush_nothing);
    png_set_IHDR(png, info, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT, 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.data(), platform::PALETTE_SIZE);
    // Filters rarely pay for indexed pixels; plain rows also compress well.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool read_png(std::FILE* file, IndexedImage& image, std::string& error) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    // Sized for the screen before the file's own size is known. The rows point into this buffer,
    // so it must not be resized while libpng reads.
    image.indices.assign(static_cast<std::size_t>(platform::SCREEN_WIDTH) * platform::SCREEN_HEIGHT,
                         0);
    std::array<png_bytep, platform::SCREEN_HEIGHT> rows{};
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = image.indices.data() + y * platform::SCREEN_WIDTH;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // This check must come before any pixel is read: a wider image would run past the 640 bytes of
    // each row, and a taller one past the 480 row pointers.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_image_width(png, info) != platform::SCREEN_WIDTH ||
        png_get_image_height(png, info) != platform::SCREEN_HEIGHT ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "not a 640 x 480 indexed PNG";
        return false;
    }
    // Must be set before png_read_update_info, which puts it into effect.
    png_set_packing(png); // 1, 2 and 4-bit indices become one byte each
    png_read_update_info(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    // The entries belong to libpng and are copied before the structures are destroyed. A file may
    // have fewer than 256 of them, so an index is not bound to have an entry.
    for (int i = 0; i < entries; ++i) {
        image.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

std::optional<std::string> save_png(const platform::Framebuffer& screen, const std::string& path) {
    std::string bytes;
    std::string error;
    // Both kinds of failure, from libpng and from the file system, get the same wording around
    // their reason.
    if (!write_png(bytes, screen, error)) {
        return write_failure(path, error);
    }
    if (auto failure = write_file_atomically(path, bytes)) {
        return write_failure(path, *failure);
    }
    return std::nullopt;
}

IndexedImage load_png_indices(const std::string& path) {
    IndexedImage image;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        image.error = system_error("open", path);
        return image;
    }
    std::string error;
    if (!read_png(file, image, error)) {
        // Drops the pixels and palette read before the error, so that a failed load carries
        // nothing but its message.
        image = IndexedImage{};
        image.error = "cannot read " + path + ": " + error;
    }
    std::fclose(file);
    return image;
}

} // namespace klot::files
