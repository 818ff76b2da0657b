#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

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

// The point of the 640 x 480 screen under a point of a window of that size; none on the bars.
inline std::optional<SDL_Point> screen_point(int x, int y, int width, int height) {
    const SDL_Rect picture = picture_rect(width, height);
    if (picture.w <= 0 || picture.h <= 0 || x < picture.x || y < picture.y ||
        x >= picture.x + picture.w || y >= picture.y + picture.h) {
        return std::nullopt;
    }
    return SDL_Point{(x - picture.x) * platform::SCREEN_WIDTH / picture.w,
                     (y - picture.y) * platform::SCREEN_HEIGHT / picture.h};
}

} // namespace klot::backends
