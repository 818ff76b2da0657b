#pragma once

#include <cstdint>

#include <SDL.h>

#include "backends/live/key_pairing.h"

namespace klot::backends {

// The PC (set 1) scan code of a physical key; 0 for keys the PC keyboard did not have.
std::uint8_t pc_scan_code(SDL_Scancode scancode);

// Shift, Ctrl, Alt, the locks and the other keys that only change what keys do.
bool is_modifier_key(SDL_Scancode scancode);

// Reads a key-down the way the PC's keyboard handler would: which queue entry it makes, or
// which character it waits for, from the key and the modifiers held with it.
KeyDownInfo read_key_down(const SDL_Keysym& key, std::uint32_t time_ms);

} // namespace klot::backends
