/*
 * Sorts one key press, keeping no state; repeats are left to the caller.
 */
#include "backends/sdl/window_hotkeys.h"

namespace klot::backends {

WindowHotkey window_hotkey_of(const SDL_Keysym& key) {
    // KMOD_ALT holds both Alt bits, so either counts.
    if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0) {
        return WindowHotkey::fullscreen;
    }
    // Scancodes name the key's place, whatever the layout.
    if (key.scancode == SDL_SCANCODE_PRINTSCREEN || key.scancode == SDL_SCANCODE_F12) {
        return WindowHotkey::screenshot;
    }
    return WindowHotkey::none;
}

} // namespace klot::backends
