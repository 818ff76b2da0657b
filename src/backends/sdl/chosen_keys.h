#pragma once

#include <cstdint>
#include <optional>

#include <SDL.h>

#include "backends/live/key_pairing.h"
#include "session/key_bindings.h"

namespace klot::backends {

// A key-down as chosen keys read it: a chosen key makes its action's game key, whatever Shift
// or Caps Lock do, and types nothing; a key that would make a replaced action's game key
// makes none. Nothing when the key is read as it always was (Ctrl and Alt keep their own).
std::optional<KeyDownInfo> chosen_key_down(const session::KeyBindings& bindings,
                                           const SDL_Keysym& key, std::uint32_t time_ms);

} // namespace klot::backends
