// A build without the GIF library writes GIFs with our own encoder.
#include "files/gif_encoder.h"

namespace klot::files {

std::unique_ptr<GifEncoder> make_gif_encoder(const GifPalette& global) {
    return make_own_gif_encoder(global);
}

} // namespace klot::files
