/*
 * Turns script key names into key presses and back through two compile-time tables, one from
 * character to scan code and one from name to queue entry or modifier. key_from_name tries a
 * single printable character, then the named keys, then a raw "code C S"; name_of tries the same
 * forms in the same order, so what it writes reads back to the same press. A change to one
 * direction needs its match in the other. The Ctrl and Alt helpers take their scan codes from the
 * character table too.
 */
#include "platform/pc_keys.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace klot::platform {

namespace {

// Scan codes of the US layout, indexed by the character the key types (with Shift for the
// capitals and the upper symbols); 0 where no key types the character.
constexpr std::array<std::uint8_t, 128> make_character_scan_codes() {
    std::array<std::uint8_t, 128> codes{};
    // Neighbouring keys have consecutive scan codes, so a row needs just its first: with
    // "qwertyuiop[]" from 16, 'e' and 'E' at index 2 both get 18. Both strings are read at the
    // same index, so shifted must be as long as plain.
    auto row = [&codes](std::string_view plain, std::string_view shifted, std::uint8_t first) {
        for (std::size_t i = 0; i < plain.size(); ++i) {
            codes[static_cast<unsigned char>(plain[i])] = static_cast<std::uint8_t>(first + i);
            codes[static_cast<unsigned char>(shifted[i])] = static_cast<std::uint8_t>(first + i);
        }
    };
    row("1234567890-=", "!@#$%^&*()_+", 2);
    row("qwertyuiop[]", "QWERTYUIOP{}", 16);
    row("asdfghjkl;'`", "ASDFGHJKL:\"~", 30);
    // The backslash takes 43, which puts z at 44; 42, the left Shift key, lies between this row
    // and the one above and types no character.
    row("\\zxcvbnm,./", "|ZXCVBNM<>?", 43);
    codes[' '] = 57;
    codes['\b'] = 14;
    codes['\t'] = 15;
    codes['\r'] = 28;
    codes[27] = 1;
    return codes;
}

constexpr std::array<std::uint8_t, 128> CHARACTER_SCAN_CODES = make_character_scan_codes();

// The modifier counts only where entry is empty. Rows with an entry keep the default, because
// KeyPress equality compares the modifier as well.
struct NamedKey {
    std::string_view name;
    std::optional<Key> entry;
    Modifier modifier = Modifier::shift;
};

constexpr Key extended(std::uint8_t scan_code) {
    return {0, scan_code};
}
// Shares its scan codes with the keypad, so the character code alone tells them apart: "up" is
// {224, 72} and "kp8" is {0, 72}.
constexpr Key cursor_block(std::uint8_t scan_code) {
    return {CURSOR_BLOCK_CODE, scan_code};
}

// The first name of an entry is its canonical one.
constexpr auto NAMED_KEYS = std::to_array<NamedKey>({
    {"space", Key{32, 57}},
    {"enter", Key{13, 28}},
    {"escape", Key{27, 1}},
    {"backspace", Key{8, 14}},
    {"tab", Key{9, 15}},
    {"up", cursor_block(72)},
    {"down", cursor_block(80)},
    {"left", cursor_block(75)},
    {"right", cursor_block(77)},
    {"home", cursor_block(71)},
    {"end", cursor_block(79)},
    {"pageup", cursor_block(73)},
    {"pagedown", cursor_block(81)},
    {"insert", cursor_block(82)},
    {"delete", cursor_block(83)},
    {"f1", extended(59)},
    {"f2", extended(60)},
    {"f3", extended(61)},
    {"f4", extended(62)},
    {"f5", extended(63)},
    {"f6", extended(64)},
    {"f7", extended(65)},
    {"f8", extended(66)},
    {"f9", extended(67)},
    {"f10", extended(68)},
    {"f11", extended(133)},
    {"f12", extended(134)},
    {"kp8", extended(72)},
    {"kp2", extended(80)},
    {"shift", std::nullopt, Modifier::shift},
    {"ctrl", std::nullopt, Modifier::ctrl},
    {"alt", std::nullopt, Modifier::alt},
    {"capslock", std::nullopt, Modifier::caps_lock},
    {"numlock", std::nullopt, Modifier::num_lock},
});

constexpr std::string_view CODE_WORD = "code";

// The blank is left out, so the space bar goes by its name "space" and a blank stays free to
// separate the words of a raw entry.
bool is_printable(std::uint8_t code) {
    return code > ' ' && code < 127;
}

// A whole number 0 to 255 written in decimal digits only.
std::optional<std::uint8_t> read_byte(std::string_view text) {
    // Wider than a byte, so that "256" to "999" are read in full and refused below instead of
    // wrapping.
    unsigned value = 0;
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping short of the end refuses "12x"; a sign is refused as well, since from_chars takes
    // none for an unsigned value.
    if (error != std::errc{} || end != text.data() + text.size() || value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// "code C S", the words apart by single spaces as format writes them or by any blanks.
std::optional<KeyPress> raw_entry(std::string_view name) {
    // Cuts one word off the front of name on each call, so the calls below must stay in the order
    // of the words. With nothing but blanks left it returns an empty word.
    auto next_word = [&name]() {
        const std::size_t start = name.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            name = {};
            return std::string_view{};
        }
        name.remove_prefix(start);
        // The last word has no blank after it; min turns the npos of that search into the word's
        // length.
        const std::size_t end = std::min(name.find_first_of(" \t"), name.size());
        std::string_view word = name.substr(0, end);
        name.remove_prefix(end);
        return word;
    };
    if (next_word() != CODE_WORD) {
        return std::nullopt;
    }
    // A missing number arrives as an empty word, which read_byte refuses. "code 0 59" gives {0,
    // 59}, the same press as "f1".
    std::optional<std::uint8_t> char_code = read_byte(next_word());
    std::optional<std::uint8_t> scan_code = read_byte(next_word());
    if (!char_code || !scan_code || !next_word().empty()) {
        return std::nullopt;
    }
    return KeyPress{Key{*char_code, *scan_code}};
}

// The letter's place in the alphabet, 0 to 25, either case.
std::optional<int> letter_index(char letter) {
    if (letter >= 'a' && letter <= 'z') {
        return letter - 'a';
    }
    if (letter >= 'A' && letter <= 'Z') {
        return letter - 'A';
    }
    return std::nullopt;
}

std::uint8_t letter_scan_code(int index) {
    // The index must be 0 to 25; 2 looks up 'c' and gives 46.
    return CHARACTER_SCAN_CODES['a' + index];
}

} // namespace

std::uint8_t scan_code_of_character(std::uint8_t char_code) {
    return char_code < CHARACTER_SCAN_CODES.size() ? CHARACTER_SCAN_CODES[char_code] : 0;
}

std::optional<KeyPress> key_from_name(std::string_view name) {
    // The size test comes first, as an empty name has no first character. A byte above 126 is not
    // printable and falls through to the tables.
    if (name.size() == 1 && is_printable(static_cast<std::uint8_t>(name[0]))) {
        const auto code = static_cast<std::uint8_t>(name[0]);
        return KeyPress{Key{code, scan_code_of_character(code)}};
    }
    for (const NamedKey& named : NAMED_KEYS) {
        if (named.name == name) {
            return KeyPress{named.entry, named.modifier};
        }
    }
    return raw_entry(name);
}

std::string name_of(const KeyPress& press) {
    // Each Modifier value has a row without an entry, so this loop returns and the dereference
    // below it is reached with an entry present. A new Modifier value needs its own row here.
    if (!press.entry) {
        for (const NamedKey& named : NAMED_KEYS) {
            if (!named.entry && named.modifier == press.modifier) {
                return std::string{named.name};
            }
        }
    }
    const Key key = *press.entry;
    // The scan code must match too: {43, 13} is "+", but {43, 78} becomes "code 43 78", because
    // reading "+" back would give scan code 13.
    if (is_printable(key.char_code) && key.scan_code == scan_code_of_character(key.char_code)) {
        return std::string(1, static_cast<char>(key.char_code));
    }
    for (const NamedKey& named : NAMED_KEYS) {
        // A row without an entry never equals a key, so modifiers cannot match here.
        if (named.entry == key) {
            return std::string{named.name};
        }
    }
    return std::string{CODE_WORD} + " " + std::to_string(key.char_code) + " " +
           std::to_string(key.scan_code);
}

std::optional<Key> ctrl_letter_key(char letter) {
    std::optional<int> index = letter_index(letter);
    if (!index) {
        return std::nullopt;
    }
    // Either case gives the same key: 'c' and 'C' have index 2 and make {3, 46}.
    return Key{static_cast<std::uint8_t>(*index + 1), letter_scan_code(*index)};
}

std::optional<Key> alt_letter_key(char letter) {
    std::optional<int> index = letter_index(letter);
    if (!index) {
        return std::nullopt;
    }
    return Key{0, letter_scan_code(*index)};
}

} // namespace klot::platform
