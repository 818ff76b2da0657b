/*
 * Draws a 16-colour framebuffer into the pixels of an SDL window surface. The window's surface is
 * fetched on each call and checked again, so a surface SDL has replaced is never written through a
 * stale pointer. A picture at least as wide as the screen is converted row by row into line_,
 * widened, and copied down scale times; a narrower one is converted whole and shrunk by SDL.
 * Pixels are written first, and the window is told to update afterwards.
 */
#include "backends/sdl/window_surface.h"

#include <algorithm>
#include <cstring>

#include "backends/sdl/picture_rect.h"
#include "backends/sdl/pixel_convert.h"

namespace klot::backends {

namespace {

// Both formats keep red, green and blue in the same bits of a four-byte pixel and differ only in
// the top byte, so one conversion serves both.
bool takes_xrgb(const SDL_Surface* surface) {
    const Uint32 format = surface->format->format;
    return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
}

// Converts one row of a rectangle and repeats each pixel scale times across.
void widen_row(std::span<const std::uint8_t> indices, const ArgbPalette& palette, int scale,
               std::uint32_t* out) {
    if (scale == 1) {
        convert_pixels(indices, palette, out);
        return;
    }
    for (std::uint8_t index : indices) {
        // The mask keeps the index within 0 to 15.
        std::fill_n(out, scale, palette[index & 0x0F]);
        out += scale;
    }
}

} // namespace

std::unique_ptr<WindowSurface> WindowSurface::make(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr || !takes_xrgb(surface)) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<WindowSurface>(new WindowSurface(window));
}

void WindowSurface::show(const platform::Framebuffer& screen,
                         const std::vector<ScreenRect>& changed, bool whole_window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_); // anew after every resize
    if (surface == nullptr || !takes_xrgb(surface) || (changed.empty() && !whole_window)) {
        return;
    }
    const SDL_Rect picture = picture_rect(surface->w, surface->h);
    if (picture.w <= 0 || picture.h <= 0) {
        return;
    }
    // Below one screen width the division that gives scale would yield 0, so this case has to
    // leave first.
    if (picture.w < platform::SCREEN_WIDTH) {
        show_shrunk(surface, screen, picture);
        return;
    }
    const int scale = picture.w / platform::SCREEN_WIDTH;
    const ArgbPalette palette = argb_palette(screen.palette());
    std::vector<ScreenRect> rects = changed;
    if (whole_window) {
        // Black goes over everything before the picture is drawn on top, which leaves the bars
        // around it black.
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        rects = {{0, 0, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT}};
    }
    SDL_LockSurface(surface);
    std::vector<SDL_Rect> updated;
    for (const ScreenRect& rect : rects) {
        // Rectangles differ in width, so the row buffer is sized for each; as a member it keeps
        // its storage between calls.
        line_.resize(static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(scale));
        const std::size_t bytes = line_.size() * sizeof(std::uint32_t);
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            widen_row(screen.row(y).subspan(static_cast<std::size_t>(rect.x),
                                            static_cast<std::size_t>(rect.width)),
                      palette, scale, line_.data());
            // The pitch counts bytes and may exceed the width times 4, so the address is built in
            // bytes. With picture.x 10, rect.x 5 and scale 2 the row starts at pixel 20, byte 80.
            auto* target = static_cast<std::uint8_t*>(surface->pixels) +
                           std::ptrdiff_t{picture.y + y * scale} * surface->pitch +
                           std::ptrdiff_t{picture.x + rect.x * scale} * 4;
            for (int copy = 0; copy < scale; ++copy) {
                std::memcpy(target + std::ptrdiff_t{copy} * surface->pitch, line_.data(), bytes);
            }
        }
        updated.push_back({picture.x + rect.x * scale, picture.y + rect.y * scale,
                           rect.width * scale, rect.height * scale});
    }
    SDL_UnlockSurface(surface);
    if (whole_window) {
        SDL_UpdateWindowSurface(window_);
    } else {
        // The list cannot be empty here: an empty changed without whole_window returned at the
        // top.
        SDL_UpdateWindowSurfaceRects(window_, updated.data(), static_cast<int>(updated.size()));
    }
}

void WindowSurface::show_shrunk(SDL_Surface* surface, const platform::Framebuffer& screen,
                                const SDL_Rect& picture) {
    // Taking the window's own format lets convert_rows write the same pixels as the direct path.
    // This surface belongs to the method and is freed below.
    SDL_Surface* whole = SDL_CreateRGBSurfaceWithFormat(
        0, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT, 32, surface->format->format);
    if (whole == nullptr) {
        return;
    }
    SDL_LockSurface(whole);
    convert_rows(screen, 0, platform::SCREEN_HEIGHT - 1, argb_palette(screen.palette()),
                 static_cast<std::uint8_t*>(whole->pixels), whole->pitch);
    SDL_UnlockSurface(whole);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    // SDL_BlitScaled writes the clipped rectangle back through this pointer, so it gets a copy.
    SDL_Rect target = picture;
    SDL_BlitScaled(whole, nullptr, surface, &target);
    SDL_FreeSurface(whole);
    SDL_UpdateWindowSurface(window_);
}

} // namespace klot::backends
