/*
 * Renders a start screen in memory and flattens it to plain bytes, so that a test can compare it
 * with what a display shows.
 */
#include "support/start_pictures.h"

#include "backends/start/start_drawing.h"
#include "platform/framebuffer.h"

namespace klot::testing {

std::vector<unsigned char> start_screen_rgb(const start::StartScreen& screen) {
    platform::Framebuffer pixels;
    start::draw_start_screen(screen, pixels);
    std::vector<unsigned char> rgb;
    // Rows run from the top, three bytes a pixel: at 640 pixels a row, pixel (0, 1) starts at byte
    // 1920.
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            const platform::Rgb6 colour = pixels.palette().at(pixels.pixel(x, y));
            rgb.insert(rgb.end(),
                       {platform::level_to_8bit(colour.red), platform::level_to_8bit(colour.green),
                        platform::level_to_8bit(colour.blue)});
        }
    }
    return rgb;
}

start::Offer window_offer() {
    start::Offer offer;
    offer.watching = true;
    return offer;
}

} // namespace klot::testing
