#pragma once

#include <string>

#include <SDL.h>

#include "session/key_bindings.h"

namespace klot::backends {

// The name the command line gives a key pressed ("w", "up", "kp8", "f12", "escape", "-"),
// found as the reading finds paddle keys: by the character it types on the player's layout,
// or, for keys that type none and when read by position, by its place. Empty for a key with
// no such name.
std::string key_name(session::KeyReading reading, const SDL_Keysym& key);

} // namespace klot::backends
