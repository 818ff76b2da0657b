#pragma once

#include <SDL.h>

namespace klot::backends {

// The keys the window keeps for itself, whatever screen it shows.
enum class WindowHotkey { none, fullscreen, screenshot };

// Alt+Enter switches the full screen; Print Screen or F12 saves a screenshot (desktops often
// take Print Screen for themselves, and F12 reaches the window).
WindowHotkey window_hotkey_of(const SDL_Keysym& key);

} // namespace klot::backends
