#include "backends/sdl/window_display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <unistd.h>

#include "backends/sdl/picture_rect.h"
#include "backends/sdl/pixel_convert.h"
#include "backends/sdl/x11_window.h"

namespace klot::backends {

namespace {

// The desktop groups the window with its menu entry by this name (X11 class, Wayland app id);
// a name the player set in the environment stays.
void name_the_application() {
    ::setenv("SDL_VIDEO_X11_WMCLASS", KLOT_APP_ID, 0);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", KLOT_APP_ID, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, "klot");
}

// The whole multiple a window of this size shows the picture at.
int scale_of(int width, int height) {
    return std::max(1, std::min(width / platform::SCREEN_WIDTH, height / platform::SCREEN_HEIGHT));
}

// True when the renderer draws through OpenGL that a processor emulates (no graphics card,
// a virtual display): there SDL's own software renderer costs a tenth of the processor time.
bool emulated_opengl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0 ||
        SDL_GL_GetCurrentContext() == nullptr) {
        return false;
    }
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int GL_RENDERER_NAME = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = get_string ? get_string(GL_RENDERER_NAME) : nullptr;
    if (name == nullptr) {
        return false;
    }
    const std::string_view text{reinterpret_cast<const char*>(name)};
    return text.find("llvmpipe") != text.npos || text.find("softpipe") != text.npos ||
           text.find("swrast") != text.npos || text.find("Software") != text.npos;
}

bool software_renderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

// A graphics card's device this process may use: a DRM node, or the NVIDIA driver's own.
bool graphics_device_present() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (::access(entry.path().c_str(), R_OK | W_OK) == 0) {
            return true;
        }
    }
    return ::access("/dev/nvidiactl", R_OK | W_OK) == 0;
}

// A renderer that a graphics card draws for; null where the processor would draw (no card, a
// virtual display), which the window's own surface then does for a fraction of the cost.
SDL_Renderer* create_gpu_renderer(SDL_Window* window) {
    const bool driver_chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    if (!driver_chosen && !graphics_device_present()) {
        // Without a card, a GL renderer would load the GL library and its rasteriser's
        // threads only to find the processor drawing; the window's pixels go straight out.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return nullptr;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) {
        renderer = SDL_CreateRenderer(window, -1, 0);
    }
    if (renderer != nullptr && !driver_chosen &&
        (emulated_opengl(renderer) || software_renderer(renderer))) {
        SDL_DestroyRenderer(renderer);
        // The window's pixels go straight to the display, not through emulated OpenGL again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return nullptr;
    }
    return renderer;
}

// Without a desktop to connect to, looking for one only prints the attempts' complaints; a
// driver asked for by name (kmsdrm on a text console) is still tried.
bool display_named() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("SDL_VIDEODRIVER") != nullptr;
}

// SDL falls back on drivers that draw into memory when there is no display; a window there
// would play unseen, so they count as no display unless asked for by name.
bool shows_on_screen() {
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver == "offscreen" || driver == "dummy" || driver == "evdev";
    return !invisible || std::getenv("SDL_VIDEODRIVER") != nullptr;
}

std::optional<SDL_Rect> usable_desktop() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        return std::nullopt;
    }
    return usable;
}

// The largest whole multiple of the screen that fits the desktop; 1 when none does.
int fitting_scale(const SDL_Rect& desktop) {
    return std::max(
        1, std::min(desktop.w / platform::SCREEN_WIDTH, desktop.h / platform::SCREEN_HEIGHT));
}

} // namespace

bool WindowDisplay::open(int scale, bool fullscreen, const std::string& title) {
    if (window_ != nullptr) {
        return true;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    name_the_application();
    // Before SDL's video starts: SDL puts back the handler it found as its video ends, and the
    // error of its last wake-up may come as it then closes its second connection.
    survive_events_to_closed_windows();
    if (!display_named() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    video_started_ = true;
    title_ = title;
    if (!shows_on_screen() || !create_window(scale, fullscreen)) {
        close();
        return false;
    }
    read_refresh_rate();
    return true;
}

void WindowDisplay::close() {
    surface_.reset();
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (video_started_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started_ = false;
    }
}

session::WindowLayout WindowDisplay::layout() const {
    session::WindowLayout layout;
    if (windowed_scale_ != opened_scale_) {
        layout.scale = windowed_scale_;
    }
    layout.fullscreen = chosen_fullscreen_;
    return layout;
}

void WindowDisplay::set_title(std::string title) {
    if (window_ != nullptr && title != title_) {
        title_ = std::move(title);
        set_window_title(window_, title_);
    }
}

bool WindowDisplay::handle(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
        minimised_ = true;
        return true;
    case SDL_WINDOWEVENT_HIDDEN:
        return exposed_; // SDL hides a new window once before it is first shown
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        read_refresh_rate();
        picture_stale_ = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        exposed_ = exposed_ || event.event == SDL_WINDOWEVENT_EXPOSED;
        minimised_ = false;
        picture_stale_ = true;
        note_windowed_scale();
        break;
    default:
        break;
    }
    return false;
}

void WindowDisplay::reset_device() {
    SDL_DestroyTexture(texture_);
    create_texture();
    changes_.forget();
    picture_stale_ = true;
}

std::optional<WindowDisplay::Clock::time_point>
WindowDisplay::next_present(platform::Framebuffer& screen) {
    collect_dirty_rows(screen);
    if (!present_pending()) {
        return std::nullopt;
    }
    // At most once per display refresh; vsync holds each to its refresh.
    return last_present_ + refresh_period_ * 3 / 4;
}

bool WindowDisplay::create_window(int scale, bool fullscreen) {
    const std::optional<SDL_Rect> desktop = usable_desktop();
    const int fitting = desktop ? fitting_scale(*desktop) : 1;
    scale = scale > 0 ? scale : fitting;
    if (desktop && scale > fitting) {
        std::fprintf(stderr, "klot: --scale %d does not fit on the desktop; using --scale %d\n",
                     scale, fitting);
        scale = fitting;
    }
    windowed_scale_ = scale;
    opened_scale_ = scale;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    window_ =
        SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         platform::SCREEN_WIDTH * scale, platform::SCREEN_HEIGHT * scale, flags);
    if (window_ == nullptr) {
        return false;
    }
    renderer_ = create_gpu_renderer(window_);
    if (renderer_ == nullptr) {
        surface_ = WindowSurface::make(window_);
        if (surface_ == nullptr) { // a window of a pixel format the surface does not write
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        }
    }
    if (renderer_ != nullptr) {
        create_texture();
    }
    if (texture_ == nullptr && surface_ == nullptr) {
        return false;
    }
    // No smaller than the game's screen, unless the desktop itself is. Set after the
    // renderer, for which SDL may make the X window anew.
    SDL_SetWindowMinimumSize(
        window_, desktop ? std::min(platform::SCREEN_WIDTH, desktop->w) : platform::SCREEN_WIDTH,
        desktop ? std::min(platform::SCREEN_HEIGHT, desktop->h) : platform::SCREEN_HEIGHT);
    rows_to_upload_ = {0, platform::SCREEN_HEIGHT - 1};
    picture_stale_ = true;
    return true;
}

void WindowDisplay::create_texture() {
    // XRGB8888 lays its bytes out as ARGB8888 does; on a window of that format (a 24-bit
    // X display) SDL's software renderer then copies the picture instead of converting it.
    const bool xrgb_window = SDL_GetWindowPixelFormat(window_) == SDL_PIXELFORMAT_RGB888;
    texture_ = SDL_CreateTexture(
        renderer_, xrgb_window ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888,
        SDL_TEXTUREACCESS_STREAMING, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT);
    if (texture_ != nullptr) {
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        // Every pixel is opaque: copying beats blending, above all in the software renderer.
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    }
}

void WindowDisplay::collect_dirty_rows(platform::Framebuffer& screen) {
    const platform::Framebuffer::RowRange changed = screen.take_dirty_rows();
    if (!changed.empty()) {
        rows_to_upload_.first = std::min(rows_to_upload_.first, changed.first);
        rows_to_upload_.last = std::max(rows_to_upload_.last, changed.last);
    }
}

bool WindowDisplay::present_pending() const {
    return (texture_ != nullptr || surface_ != nullptr) && !minimised_ &&
           (picture_stale_ || !rows_to_upload_.empty());
}

void WindowDisplay::present_if_due(platform::Framebuffer& screen) {
    const std::optional<Clock::time_point> due = next_present(screen);
    if (due && Clock::now() >= *due) {
        present(screen);
    }
}

void WindowDisplay::present(const platform::Framebuffer& screen) {
    const std::vector<ScreenRect> changed = changes_.take(screen, rows_to_upload_);
    rows_to_upload_ = {platform::SCREEN_HEIGHT, -1};
    if (changed.empty() && !picture_stale_) {
        return; // the frame rewrote what was there: nothing to show, nothing to present
    }
    if (surface_ != nullptr) {
        surface_->show(screen, changed, picture_stale_);
    } else {
        upload(screen, changed);
        render();
    }
    last_present_ = Clock::now();
    picture_stale_ = false;
}

void WindowDisplay::render() {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect picture = picture_rect(width, height);
    if (picture.w != width || picture.h != height) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_); // the bars; a picture that fills the window covers all
    }
    if (picture.w > 0 && picture.h > 0) {
        SDL_RenderCopy(renderer_, texture_, nullptr, &picture);
    }
    SDL_RenderPresent(renderer_);
}

void WindowDisplay::upload(const platform::Framebuffer& screen,
                           const std::vector<ScreenRect>& changed) {
    const ArgbPalette palette = argb_palette(screen.palette());
    for (const ScreenRect& rect : changed) {
        const SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, &area, &pixels, &pitch) != 0) {
            continue;
        }
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                         std::ptrdiff_t{y - rect.y} * pitch);
            convert_pixels(screen.row(y).subspan(static_cast<std::size_t>(rect.x),
                                                 static_cast<std::size_t>(rect.width)),
                           palette, row);
        }
        SDL_UnlockTexture(texture_);
    }
}

void WindowDisplay::read_refresh_rate() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    const int hertz =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
    refresh_period_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (hertz > 0 ? hertz : 60)));
}

void WindowDisplay::toggle_fullscreen() {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    chosen_fullscreen_ = !full;
    picture_stale_ = true;
}

void WindowDisplay::note_windowed_scale() {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        windowed_scale_ = scale_of(width, height);
    }
}

} // namespace klot::backends
