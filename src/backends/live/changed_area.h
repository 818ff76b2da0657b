#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/framebuffer.h"

namespace klot::backends {

// A rectangle of the 640 x 480 screen, in screen pixels.
struct ScreenRect {
    int x;
    int y;
    int width;
    int height;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// What the window shows, kept beside the screen, so that only bytes that really changed are
// converted and handed to the window: a frame of a rally rewrites both scores with the bytes
// they already had and moves a ball of 21 x 21 pixels.
class ChangedArea {
  public:
    // Tiles of this many pixels square are compared; a changed tile is shown whole.
    static constexpr int TILE = 16;

    // The rectangles of rows [rows.first, rows.last] that differ from what was shown, which
    // from now on counts as shown. Everything when the palette changed or after forget().
    std::vector<ScreenRect> take(const platform::Framebuffer& screen,
                                 platform::Framebuffer::RowRange rows);
    // The window lost its picture: the next take hands out the whole screen.
    void forget() { known_ = false; }

  private:
    platform::Framebuffer::Pixels shown_{};
    std::array<platform::Rgb6, platform::PALETTE_SIZE> palette_{};
    bool known_ = false;
};

} // namespace klot::backends
