// The GIF writer of a build without the GIF library: it keeps the time, and writes nothing.
#include "files/gif_writer.h"

#include <stdexcept>

namespace klot::files {

struct GifWriter::Encoder {};

GifWriter::GifWriter() = default;
GifWriter::~GifWriter() = default;

void GifWriter::add(const platform::Framebuffer&, double seconds) {
    end_seconds_ += seconds;
}

std::vector<std::uint8_t> GifWriter::finish() {
    throw std::runtime_error("this build writes no GIF");
}

} // namespace klot::files
