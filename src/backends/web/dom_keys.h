#pragma once

#include <optional>
#include <string_view>

#include "platform/pc_keys.h"

namespace klot::backends {

// The modifiers a browser's key event carries.
struct DomModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// Reads a browser key-down the way the PC's keyboard handler would. Characters come from the
// event's key, what the player's layout typed (an AZERTY "a" is "a"); arrows, the numeric pad
// and the other keys that type nothing come from its code, the key's position. Nothing for
// a key-down that is no press of its own (a dead key, an input method's composing).
std::optional<platform::KeyPress> read_dom_key_down(std::string_view key, std::string_view code,
                                                    DomModifiers modifiers);

// The PC scan code of a key position (KeyboardEvent.code); 0 for keys the PC did not have.
std::uint8_t pc_scan_code_of_dom_code(std::string_view code);

} // namespace klot::backends
