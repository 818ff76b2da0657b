#include <optional>

#include <gtest/gtest.h>

#include "backends/sdl/picture_rect.h"

namespace klot::backends {
namespace {

struct PointCase {
    int window_width;
    int window_height;
    int x;
    int y;
    std::optional<SDL_Point> expected;
};

TEST(PicturePoint, WindowPointsMapThroughThePictureAndItsBars) {
    const PointCase cases[] = {
        {640, 480, 0, 0, SDL_Point{0, 0}},         // scale 1: the same point
        {640, 480, 639, 479, SDL_Point{639, 479}}, // the last pixel
        {1280, 960, 201, 97, SDL_Point{100, 48}},  // scale 2: halves, rounded down
        {1280, 960, 1279, 959, SDL_Point{639, 479}},
        {1000, 480, 180, 10, SDL_Point{0, 10}}, // scale 1 with bars of 180 each side
        {1000, 480, 179, 10, std::nullopt},     // on the left bar
        {1000, 480, 820, 10, std::nullopt},     // on the right bar
        {1400, 960, 60, 0, SDL_Point{0, 0}},    // scale 2 with bars of 60
        {320, 480, 0, 120, SDL_Point{0, 0}},    // half size, bars above and below
        {320, 480, 160, 239, SDL_Point{320, 238}},
        {320, 480, 160, 119, std::nullopt}, // the bar above
        {320, 480, 160, 360, std::nullopt}, // the bar below
        {640, 480, -1, 5, std::nullopt},    // outside the window
        {640, 480, 640, 5, std::nullopt},
        {0, 0, 0, 0, std::nullopt}, // a window of no size
    };
    for (const PointCase& c : cases) {
        const auto point = screen_point(c.x, c.y, c.window_width, c.window_height);
        SCOPED_TRACE(testing::Message()
                     << c.window_width << "x" << c.window_height << " at " << c.x << "," << c.y);
        ASSERT_EQ(point.has_value(), c.expected.has_value());
        if (point) {
            EXPECT_EQ(point->x, c.expected->x);
            EXPECT_EQ(point->y, c.expected->y);
        }
    }
}

} // namespace
} // namespace klot::backends
