#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "backends/live/changed_area.h"
#include "backends/sdl/window_surface.h"
#include "platform/framebuffer.h"
#include "session/backend_options.h"

namespace klot::backends {

// The game's screen in an SDL window: the window itself, a renderer or the window's own
// pixels, and presents at most once a display refresh of the rows that changed.
class WindowDisplay {
  public:
    using Clock = std::chrono::steady_clock;

    WindowDisplay() = default;
    WindowDisplay(const WindowDisplay&) = delete;
    WindowDisplay& operator=(const WindowDisplay&) = delete;
    ~WindowDisplay() { close(); }

    // Starts SDL's video and opens the window: scale 0 for the largest that fits the desktop.
    // False, with video stopped again, when there is no display to show it on.
    bool open(int scale, bool fullscreen, const std::string& title);
    void close();
    bool is_open() const { return window_ != nullptr; }
    SDL_Window* window() const { return window_; }
    session::WindowLayout layout() const;

    void set_title(std::string title);
    // A window event: true when the window went out of sight (minimised, hidden once shown).
    bool handle(const SDL_WindowEvent& event);
    // The renderer lost its textures: the screen's is made anew and filled whole.
    void reset_device();
    void toggle_fullscreen();

    // When the changed rows are to be shown; nothing when there is nothing to show.
    std::optional<Clock::time_point> next_present(platform::Framebuffer& screen);
    void present_if_due(platform::Framebuffer& screen);

  private:
    bool create_window(int scale, bool fullscreen);
    void create_texture();
    void collect_dirty_rows(platform::Framebuffer& screen);
    bool present_pending() const;
    void present(const platform::Framebuffer& screen);
    void upload(const platform::Framebuffer& screen, const std::vector<ScreenRect>& changed);
    void render();
    void read_refresh_rate();
    void note_windowed_scale();

    bool video_started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::unique_ptr<WindowSurface> surface_; // instead of the renderer, without a graphics card
    ChangedArea changes_;
    std::string title_;
    Clock::time_point last_present_{};
    Clock::duration refresh_period_ = std::chrono::microseconds(16667);
    platform::Framebuffer::RowRange rows_to_upload_{0, platform::SCREEN_HEIGHT - 1};
    bool picture_stale_ = true; // the window needs the picture again (exposed, resized)
    bool minimised_ = false;
    bool exposed_ = false;   // the window has been on the screen
    int windowed_scale_ = 1; // the whole multiple of its size when last not fullscreen
    int opened_scale_ = 1;   // the whole multiple it opened at
    std::optional<bool> chosen_fullscreen_; // what Alt+Enter last made it
};

} // namespace klot::backends
