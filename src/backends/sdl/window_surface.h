#pragma once

#include <memory>
#include <vector>

#include <SDL.h>

#include "backends/live/changed_area.h"
#include "platform/framebuffer.h"

namespace klot::backends {

// The picture drawn straight into the window's own pixels, for displays without a graphics
// card: only the changed rectangles are converted, scaled by the whole multiple, and handed
// to the display, where a renderer would stretch and present the whole window every frame.
class WindowSurface {
  public:
    // Null when the window's pixels are not 32-bit XRGB, which is all this writes.
    static std::unique_ptr<WindowSurface> make(SDL_Window* window);

    // Shows the rectangles of the screen that changed; whole_window also draws the bars and
    // the whole picture, as after a resize or an expose.
    void show(const platform::Framebuffer& screen, const std::vector<ScreenRect>& changed,
              bool whole_window);

  private:
    explicit WindowSurface(SDL_Window* window) : window_(window) {}
    // Smaller than the screen: the whole picture shrunk onto the window, nearest pixel.
    void show_shrunk(SDL_Surface* surface, const platform::Framebuffer& screen,
                     const SDL_Rect& picture);

    SDL_Window* window_;
    std::vector<std::uint32_t> line_; // one converted and widened row
};

} // namespace klot::backends
