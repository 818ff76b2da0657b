#pragma once

#include <string>

#include <SDL.h>

// What SDL leaves undone for a window on X.
namespace klot::backends {

// Sets the window's title, in UTF-8. On X, SDL writes non-ASCII titles only as raw bytes
// into the Latin-1 WM_NAME when the program runs in the C locale; the title is then also
// written where desktops read UTF-8 (_NET_WM_NAME), and WM_NAME gets an ASCII form.
void set_window_title(SDL_Window* window, const std::string& title);

// Keeps an error about an event sent to a window already destroyed (SDL wakes its own wait
// with one, and may address it to a window closed meanwhile) from ending the program, as the
// X library's own handler would with status 1; every other error goes on to the handler that
// was in place.
void survive_events_to_closed_windows();

} // namespace klot::backends
