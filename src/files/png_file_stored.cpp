// The screenshot writer of builds without libpng: the same indexed picture, uncompressed.
#include <string_view>
#include <vector>

#include "files/atomic_file.h"
#include "files/png_encoder.h"
#include "files/png_file.h"

namespace klot::files {

std::optional<std::string> save_png(const platform::Framebuffer& screen, const std::string& path) {
    const std::vector<std::uint8_t> bytes = encode_png(screen);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto failure = write_file_atomically(path, text)) {
        return "cannot write screenshot '" + path + "': " + *failure;
    }
    return std::nullopt;
}

} // namespace klot::files
