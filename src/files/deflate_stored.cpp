// Raw deflate in stored blocks, for a build without a compression library.
#include <algorithm>

#include "files/inflate.h"

namespace klot::files {

std::string deflate_raw(std::string_view bytes) {
    constexpr std::size_t MOST = 0xffff;
    std::string out;
    std::size_t at = 0;
    do {
        const std::size_t length = std::min(MOST, bytes.size() - at);
        const bool last = at + length == bytes.size();
        out.push_back(last ? '\x01' : '\x00'); // the last-block bit, and block kind 0
        out.push_back(static_cast<char>(length & 0xff));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(~length & 0xff));
        out.push_back(static_cast<char>((~length >> 8) & 0xff));
        out.append(bytes.substr(at, length));
        at += length;
    } while (at < bytes.size());
    return out;
}

} // namespace klot::files
