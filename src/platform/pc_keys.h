#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_queue.h"

namespace klot::platform {

// The key of a press that makes no entry. The game cannot tell them apart (each ends a key
// wait and queues nothing); a recording names the one pressed. Other keys without an entry
// (a dead key, a key with no PC code) count as Shift.
enum class Modifier { shift, ctrl, alt, caps_lock, num_lock };

// One key-down and the queue entry it makes; no entry for Shift, Ctrl, Alt and the locks.
struct KeyPress {
    std::optional<Key> entry;
    Modifier modifier = Modifier::shift; // which key it was, when it makes no entry
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// The character code the BIOS gives the keys of the separate cursor block.
constexpr std::uint8_t CURSOR_BLOCK_CODE = 224;

// The key press a script name stands for: a printable character ("a", "+"), a named key
// ("escape", "up", "f1", "shift") or a raw entry "code C S"; nothing for an unknown name.
std::optional<KeyPress> key_from_name(std::string_view name);

// The canonical script name of a key press, which key_from_name reads back to the same press:
// the character that types it, its key's name, "code C S", or its modifier's name for no entry.
std::string name_of(const KeyPress& press);

// The scan code of the US-layout key that types a character on its own (Shift included for
// capitals and the upper symbols); 0 for a character no key types.
std::uint8_t scan_code_of_character(std::uint8_t char_code);

// The entry Ctrl with a letter makes: codes 1 to 26 with the letter's scan code.
std::optional<Key> ctrl_letter_key(char letter);
// The entry Alt with a letter makes: code 0 with the letter's scan code.
std::optional<Key> alt_letter_key(char letter);

} // namespace klot::platform
