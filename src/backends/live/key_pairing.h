#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/pc_keys.h"

namespace klot::backends {

// Where a key-down's queue entry comes from.
enum class EntrySource {
    key,           // the key alone decides: Escape, arrows, function keys, modifiers
    key_over_text, // the key decides and any character it types is dropped: Ctrl with a key
    text,          // the character the layout and input method type for it, if any
    alt_or_text,   // Alt with the key, unless the layout types another character (AltGr)
};

// One key-down as the window reports it, already read as a PC key.
struct KeyDownInfo {
    EntrySource source = EntrySource::key;
    std::optional<platform::Key> entry; // the key's own entry (key, key_over_text, alt_or_text)
    std::uint8_t scan_code = 0;         // the PC scan code of the physical key, 0 for none
    char32_t own_character = 0;         // what it types without modifiers, lower case (alt_or_text)
    std::uint32_t time_ms = 0;          // the event's time stamp
    platform::Modifier modifier = platform::Modifier::shift; // which, for a modifier key
};

// The PC character code of a Unicode character (code page 437), if it has one.
std::optional<std::uint8_t> cp437_code(char32_t character);

// Decodes the next UTF-8 character of text from position at, moving at past it; a byte
// that starts no valid sequence decodes as U+FFFD.
char32_t next_utf8(std::string_view text, std::size_t& at);

// Pairs the window's key-downs with the characters they type. A key press arrives as a
// key-down and, for keys that type, a separate text event; input methods may deliver the
// text first, dead keys type text with a later key, and some keys type nothing. Each
// physical press must give exactly one KeyPress, with its entry queued once:
// - a key-down that waits for its text resolves with the next text, or without an entry
//   when the next key-down comes or GRACE_MS pass first;
// - text with no key-down waiting (dead keys, input methods) is a press of its own, and a
//   typing key-down that follows within GRACE_MS is taken as that text's own key;
// - a Ctrl key's text within GRACE_MS is dropped: the key already made its entry.
class KeyPairing {
  public:
    static constexpr std::uint32_t GRACE_MS = 40;

    void key_down(const KeyDownInfo& info);
    void text(std::string_view utf8, std::uint32_t time_ms);
    // Resolves a key-down whose text has not come within GRACE_MS of it.
    void expire(std::uint32_t now_ms);
    // Resolves whatever waits, at once (the window lost the keyboard).
    void forget();

    // A key-down still waits for its text; when it arrived.
    std::optional<std::uint32_t> waiting_since() const;
    // The oldest finished press.
    std::optional<platform::KeyPress> next();

  private:
    void finish_waiting();
    void text_character(char32_t character, std::uint32_t time_ms);
    static bool within_grace(std::optional<std::uint32_t> since, std::uint32_t time_ms) {
        return since && time_ms - *since <= GRACE_MS;
    }

    std::optional<KeyDownInfo> waiting_;
    std::optional<std::uint32_t> dropping_text_since_;
    std::optional<std::uint32_t> text_ran_ahead_at_;
    std::deque<platform::KeyPress> done_;
};

} // namespace klot::backends
