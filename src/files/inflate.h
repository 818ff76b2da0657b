#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace klot::files {

// What a raw deflate stream (no zlib or gzip wrapping) holds, or why it holds nothing usable.
struct Inflated {
    std::string bytes;
    std::string error; // empty when the stream was whole and ended where the data did
};

// Decodes a raw deflate stream of its own, without a compression library (the browser build
// has none). It stops with an error at the first broken code, at a stream cut short, at more
// than limit bytes of output and at bytes after the stream's last block.
Inflated inflate_raw(std::span<const std::uint8_t> data, std::size_t limit);

// A raw deflate stream of bytes: zlib's at its best where the build has it, else our own
// (fixed codes, or stored blocks where those come out no smaller), which any reader reads alike.
std::string deflate_raw(std::string_view bytes);

} // namespace klot::files
