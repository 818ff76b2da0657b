#pragma once

#include <algorithm>
#include <cmath>

#include <SDL.h>

#include "platform/framebuffer.h"

namespace klot::backends {

// Whole multiples of the screen when the window holds one, for even, sharp pixels; smaller
// windows get the largest fitting size. Either way centred, with black bars.
inline SDL_Rect picture_rect(int width, int height) {
    double scale =
        std::min(double(width) / platform::SCREEN_WIDTH, double(height) / platform::SCREEN_HEIGHT);
    if (scale >= 1) {
        scale = std::floor(scale);
    }
    const int picture_width = static_cast<int>(platform::SCREEN_WIDTH * scale);
    const int picture_height = static_cast<int>(platform::SCREEN_HEIGHT * scale);
    return {(width - picture_width) / 2, (height - picture_height) / 2, picture_width,
            picture_height};
}

} // namespace klot::backends
