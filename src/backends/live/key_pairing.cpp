/*
 * Turns separate key-down and text events into a queue of finished key presses, with each typed
 * character converted from UTF-8 to its code page 437 code. A key-down that decides its own entry
 * is queued at once, while one that may type is held in a single waiting slot until text, another
 * key-down, a timeout or a loss of focus resolves it. Two time marks cover the other orders: text
 * to be dropped after a key that overrides it, and text that came before its key. Finished presses
 * leave in the order they were resolved.
 */
#include "backends/live/key_pairing.h"

#include <algorithm>
#include <array>

namespace klot::backends {

namespace {

// The characters of code page 437 from 128 to 255, as Unicode.
constexpr std::array<char32_t, 128> CP437_HIGH{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr char32_t REPLACEMENT = 0xFFFD;

char32_t lower_case(char32_t character) {
    return character >= U'A' && character <= U'Z' ? character + (U'a' - U'A') : character;
}

// A typed character's entry carries the scan code of the key that typed it, as the PC's
// keyboard handler stores it; text that came without its key gets the US key's.
std::optional<platform::Key> entry_of(std::optional<std::uint8_t> code,
                                      std::uint8_t key_scan_code) {
    if (!code) {
        return std::nullopt;
    }
    // A scan code of 0 means no physical key is known, so one is looked up from the character.
    return platform::Key{*code, key_scan_code != 0 ? key_scan_code
                                                   : platform::scan_code_of_character(*code)};
}

} // namespace

std::optional<std::uint8_t> cp437_code(char32_t character) {
    if (character >= 0x20 && character < 0x7F) {
        return static_cast<std::uint8_t>(character);
    }
    // The two printable characters that live among the control codes, typed on some layouts.
    if (character == 0x00B6) {
        return 20;
    }
    if (character == 0x00A7) {
        return 21;
    }
    // The table holds nothing below 0x80, so control characters and 0x7F end up with no code. An é
    // (0x00E9) stands at index 2 and gives 0x82.
    const auto* found = std::find(CP437_HIGH.begin(), CP437_HIGH.end(), character);
    if (character < 0x80 || found == CP437_HIGH.end()) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(0x80 + (found - CP437_HIGH.begin()));
}

// The caller must pass a position inside the text, as the first byte is read unchecked.
char32_t next_utf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) {
        return lead;
    }
    int following = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (following < 0 || lead >= 0xF8) {
        return REPLACEMENT;
    }
    // The mask keeps the lead byte's payload bits: for C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29
    // gives 0xE9.
    char32_t character = lead & (0x3F >> following);
    for (; following > 0; --following) {
        // The byte that breaks a sequence is not consumed, so it is decoded next as a character of
        // its own.
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            return REPLACEMENT;
        }
        character = character << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
    }
    return character;
}

void KeyPairing::key_down(const KeyDownInfo& info) {
    // Resolving the earlier key first keeps presses in order and frees the only waiting slot.
    finish_waiting();
    dropping_text_since_.reset();
    const bool types = info.source == EntrySource::text || info.source == EntrySource::alt_or_text;
    if (info.source == EntrySource::text && within_grace(text_ran_ahead_at_, info.time_ms)) {
        text_ran_ahead_at_.reset(); // the key of the text that came first: already a press
        return;
    }
    // A different key-down in between cancels the mark, so that a later typing key is not
    // swallowed.
    text_ran_ahead_at_.reset();
    if (types) {
        waiting_ = info;
        return;
    }
    done_.push_back({info.entry, info.modifier});
    if (info.source == EntrySource::key_over_text) {
        dropping_text_since_ = info.time_ms;
    }
}

void KeyPairing::text(std::string_view utf8, std::uint32_t time_ms) {
    for (std::size_t at = 0; at < utf8.size();) {
        text_character(next_utf8(utf8, at), time_ms);
    }
}

void KeyPairing::text_character(char32_t character, std::uint32_t time_ms) {
    if (within_grace(dropping_text_since_, time_ms)) {
        return;
    }
    const std::optional<std::uint8_t> code = cp437_code(character);
    if (!waiting_) {
        text_ran_ahead_at_ = time_ms;
        // A character without a PC code still counts as a press, only without an entry.
        done_.push_back({entry_of(code, 0)});
        return;
    }
    const KeyDownInfo key = *waiting_;
    waiting_.reset();
    // Lower-casing lets Alt with Shift match too: A equals the key's own a, while an @ from AltGr
    // differs and is queued as typed text.
    if (key.source == EntrySource::alt_or_text && lower_case(character) == key.own_character) {
        done_.push_back({key.entry}); // Alt typed the key's own character: an Alt key
        return;
    }
    done_.push_back({entry_of(code, key.scan_code)});
}

void KeyPairing::expire(std::uint32_t now_ms) {
    // A key-down stamped 100 still waits at 140 and is resolved at 141.
    if (waiting_ && !within_grace(waiting_->time_ms, now_ms)) {
        finish_waiting();
    }
}

void KeyPairing::forget() {
    finish_waiting();
    dropping_text_since_.reset();
    text_ran_ahead_at_.reset();
}

std::optional<std::uint32_t> KeyPairing::waiting_since() const {
    return waiting_ ? std::optional<std::uint32_t>{waiting_->time_ms} : std::nullopt;
}

std::optional<platform::KeyPress> KeyPairing::next() {
    if (done_.empty()) {
        return std::nullopt;
    }
    platform::KeyPress press = done_.front();
    done_.pop_front();
    return press;
}

void KeyPairing::finish_waiting() {
    if (!waiting_) {
        return;
    }
    // Typing keys that typed nothing (a dead key, a key without a character) make no entry.
    const bool alt = waiting_->source == EntrySource::alt_or_text;
    done_.push_back({alt ? waiting_->entry : std::nullopt});
    waiting_.reset();
}

} // namespace klot::backends
