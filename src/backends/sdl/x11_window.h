#pragma once

#include <string>

#include <SDL.h>

// What SDL leaves undone for a window on X.
namespace klot::backends {

// Sets the window's title, in UTF-8. On X, SDL writes non-ASCII titles only as raw bytes
// into the Latin-1 WM_NAME when the program runs in the C locale; the title is then also
// written where desktops read UTF-8 (_NET_WM_NAME), and WM_NAME gets an ASCII form.
void set_window_title(SDL_Window* window, const std::string& title);

} // namespace klot::backends
