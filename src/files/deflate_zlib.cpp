// Raw deflate by zlib, at its best compression.
#include <stdexcept>
#include <zlib.h>

#include "files/inflate.h"

namespace klot::files {

std::string deflate_raw(std::string_view bytes) {
    z_stream stream{};
    constexpr int RAW_WINDOW_BITS = -15; // negative: no zlib header or trailer
    constexpr int MEMORY_LEVEL = 9;
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("out of memory");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    // zlib's input is not const, but deflate only reads it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("the compressor failed");
    }
    return out;
}

} // namespace klot::files
