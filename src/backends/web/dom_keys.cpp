/*
 * Turns a browser's key-down into the PC's pair of character code and scan code. read_dom_key_down
 * sorts each event through a fixed order of cases: composing keys, modifiers, keys with a row in
 * COLUMNS, the numeric pad, Alt, Ctrl, and last plain typing. The earlier cases go mainly by the
 * key's position, the later ones by the character typed, with the position giving the scan code.
 * The tables are constant and no state is kept between events, so the modifiers must come with
 * each one.
 */
#include "backends/web/dom_keys.h"

#include <array>
#include <utility>

#include "backends/live/key_pairing.h"

namespace klot::backends {

namespace {

using platform::Key;

// Scan codes by key position; the main block's letters and digits follow a pattern.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 73> NAMED_SCAN_CODES{{
    {"Enter", 28},
    {"Escape", 1},
    {"Backspace", 14},
    {"Tab", 15},
    {"Space", 57},
    {"Minus", 12},
    {"Equal", 13},
    {"BracketLeft", 26},
    {"BracketRight", 27},
    {"Backslash", 43},
    {"Semicolon", 39},
    {"Quote", 40},
    {"Backquote", 41},
    {"Comma", 51},
    {"Period", 52},
    {"Slash", 53},
    {"CapsLock", 58},
    {"F1", 59},
    {"F2", 60},
    {"F3", 61},
    {"F4", 62},
    {"F5", 63},
    {"F6", 64},
    {"F7", 65},
    {"F8", 66},
    {"F9", 67},
    {"F10", 68},
    {"F11", 87},
    {"F12", 88},
    {"ScrollLock", 70},
    {"Insert", 82},
    {"Home", 71},
    {"PageUp", 73},
    {"Delete", 83},
    {"End", 79},
    {"PageDown", 81},
    {"ArrowRight", 77},
    {"ArrowLeft", 75},
    {"ArrowDown", 80},
    {"ArrowUp", 72},
    {"NumLock", 69},
    {"NumpadDivide", 53},
    {"NumpadMultiply", 55},
    {"NumpadSubtract", 74},
    {"NumpadAdd", 78},
    {"NumpadEnter", 28},
    {"Numpad1", 79},
    {"Numpad2", 80},
    {"Numpad3", 81},
    {"Numpad4", 75},
    {"Numpad5", 76},
    {"Numpad6", 77},
    {"Numpad7", 71},
    {"Numpad8", 72},
    {"Numpad9", 73},
    {"Numpad0", 82},
    {"NumpadDecimal", 83},
    {"IntlBackslash", 86},
    {"ControlLeft", 29},
    {"ShiftLeft", 42},
    {"AltLeft", 56},
    {"ControlRight", 29},
    {"ShiftRight", 54},
    {"AltRight", 56},
    {"PrintScreen", 55},
    {"MetaLeft", 0},
    {"MetaRight", 0},
    {"ContextMenu", 0},
    {"Pause", 0},
    {"IntlRo", 0},
    {"IntlYen", 0},
    {"Lang1", 0},
    {"Lang2", 0},
}};

// The PC's letter keys in scan-code order, row by row.
constexpr std::string_view LETTERS_BY_SCAN = "qwertyuiop....asdfghjkl.....zxcvbnm";
// The scan code of the string's first letter; the dots hold the places of keys that are not
// letters, so an index can be added directly. "a" is at index 14, which gives 30, and "z" at 28,
// which gives 44.
constexpr std::uint8_t FIRST_LETTER_SCAN = 16;

// Positions that press nothing by themselves, whatever name the event's key carries.
constexpr std::array<std::string_view, 11> MODIFIER_CODES{
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft",   "AltRight",
    "MetaLeft",  "MetaRight",  "CapsLock",    "NumLock",      "ScrollLock"};

// Entries of a key that types no character, by the modifier held; {0, 0} for none.
struct Columns {
    // The KeyboardEvent.code that find_code looks for; each Key after it is a character code, then
    // a scan code.
    std::string_view code;
    Key normal;
    Key shift;
    Key ctrl;
    Key alt;
};

// Stands for no key in the tables; press_of turns it into a KeyPress that holds none.
constexpr Key NONE{0, 0};
// The character code that tells the separate cursor keys from the pad's: ArrowUp is {GREY, 72},
// while Numpad8 with Num Lock off is {0, 72}.
constexpr std::uint8_t GREY = platform::CURSOR_BLOCK_CODE;

// n counts from 0, so F1 gives 59 and F10, with n = 9, gives 68; with Shift they run from 84 to
// 93. F11 and F12 do not continue these runs and have their own rows in the table.
constexpr Columns function_key(std::string_view code, std::uint8_t n) {
    return {code,
            {0, std::uint8_t(59 + n)},
            {0, std::uint8_t(84 + n)},
            {0, std::uint8_t(94 + n)},
            {0, std::uint8_t(104 + n)}};
}
// Shift changes nothing for these keys, and with Alt the character code is 0 instead of GREY.
constexpr Columns grey_key(std::string_view code, std::uint8_t scan, std::uint8_t ctrl,
                           std::uint8_t alt) {
    return {code, {GREY, scan}, {GREY, scan}, {GREY, ctrl}, {0, alt}};
}

// A row here decides the whole press, scan code included: NumpadEnter gives 224 from this table,
// although NAMED_SCAN_CODES lists it as 28.
constexpr std::array<Columns, 27> COLUMNS{{
    {"Escape", {27, 1}, {27, 1}, {27, 1}, {0, 1}},
    {"Enter", {13, 28}, {13, 28}, {10, 28}, {0, 28}},
    {"NumpadEnter", {13, 224}, {13, 224}, {10, 224}, {0, 166}},
    {"Backspace", {8, 14}, {8, 14}, {127, 14}, {0, 14}},
    {"Tab", {9, 15}, {0, 15}, {0, 148}, {0, 165}},
    function_key("F1", 0),
    function_key("F2", 1),
    function_key("F3", 2),
    function_key("F4", 3),
    function_key("F5", 4),
    function_key("F6", 5),
    function_key("F7", 6),
    function_key("F8", 7),
    function_key("F9", 8),
    function_key("F10", 9),
    {"F11", {0, 133}, {0, 135}, {0, 137}, {0, 139}},
    {"F12", {0, 134}, {0, 136}, {0, 138}, {0, 140}},
    grey_key("Insert", 82, 146, 162),
    grey_key("Home", 71, 119, 151),
    grey_key("PageUp", 73, 132, 153),
    grey_key("Delete", 83, 147, 163),
    grey_key("End", 79, 117, 159),
    grey_key("PageDown", 81, 118, 161),
    grey_key("ArrowUp", 72, 141, 152),
    grey_key("ArrowLeft", 75, 115, 155),
    grey_key("ArrowRight", 77, 116, 157),
    grey_key("ArrowDown", 80, 145, 160),
}};

// The numeric pad's keys with Num Lock off (or Ctrl held): character code 0, and the scan
// code Ctrl gives them.
struct PadKey {
    std::string_view code;
    std::uint8_t scan;
    std::uint8_t ctrl;
};
// Numpad5 has zeros in both columns, which makes {0, 0}, so without a digit to type it presses no
// key.
constexpr std::array<PadKey, 11> PAD_KEYS{{
    {"Numpad7", 71, 119},
    {"Numpad8", 72, 141},
    {"Numpad9", 73, 132},
    {"Numpad4", 75, 115},
    {"Numpad5", 0, 0},
    {"Numpad6", 77, 116},
    {"Numpad1", 79, 117},
    {"Numpad2", 80, 145},
    {"Numpad3", 81, 118},
    {"Numpad0", 82, 146},
    {"NumpadDecimal", 83, 147},
}};

// Ctrl with a character that is not a letter: the few the PC gives a code for.
constexpr std::array<std::pair<char32_t, Key>, 7> CTRL_SYMBOLS{{
    {U'[', {27, 26}},
    {U']', {29, 27}},
    {U'\\', {28, 43}},
    {U'-', {31, 12}},
    {U'2', {0, 3}},
    {U'6', {30, 7}},
    {U' ', {32, 57}},
}};

// Gives a pointer into the table itself, or null when no row has the code. It works for tables
// whose rows have a code member.
template <typename Table> auto find_code(const Table& table, std::string_view code) {
    const auto* found = table.begin();
    while (found != table.end() && found->code != code) {
        ++found;
    }
    return found == table.end() ? nullptr : found;
}

platform::KeyPress press_of(Key key) {
    return {key == NONE ? std::nullopt : std::optional<Key>{key}};
}

// The one character a key event's key names; 0 when it names a key ("ArrowUp", "Dead").
char32_t single_character(std::string_view key) {
    // next_utf8 moves at past the first character. Bytes left after it mean a name: "A" is used up
    // and counts, "ArrowUp" is not and gives 0.
    std::size_t at = 0;
    const char32_t character = key.empty() ? 0 : next_utf8(key, at);
    return at == key.size() ? character : 0;
}

char32_t lower_case(char32_t character) {
    return character >= U'A' && character <= U'Z' ? character - U'A' + U'a' : character;
}

// Alt outranks Ctrl and Ctrl outranks Shift: F1 with Ctrl and Shift held gives the Ctrl entry, {0,
// 94}.
Key column_entry(const Columns& columns, DomModifiers modifiers) {
    if (modifiers.alt) {
        return columns.alt;
    }
    if (modifiers.ctrl) {
        return columns.ctrl;
    }
    return modifiers.shift ? columns.shift : columns.normal;
}

// Alt with a key of the main block: by the key's position, as the PC reads it.
platform::KeyPress alt_press(std::string_view code, std::uint8_t scan) {
    // Digits 1 to 9 give 120 to 128 and 0 follows with 129, so these are not the digits' own scan
    // codes.
    if (code.size() == 6 && code.starts_with("Digit")) {
        const int digit = code[5] - '0';
        return press_of({0, static_cast<std::uint8_t>(digit == 0 ? 129 : 119 + digit)});
    }
    if (code == "Minus") {
        return press_of({0, 130});
    }
    if (code == "Equal") {
        return press_of({0, 131});
    }
    // Other keys keep their own scan code with character code 0, so Alt with KeyQ gives {0, 16}.
    // Space and positions without a scan code press nothing.
    return press_of(scan != 0 && code != "Space" ? Key{0, scan} : NONE);
}

// The letter comes from what the layout typed and the scan code from the position: an "a" typed at
// KeyQ gives {1, 16}. Symbols take both numbers from CTRL_SYMBOLS, and any other character gives a
// press without a key.
platform::KeyPress ctrl_press(char32_t character, std::uint8_t scan) {
    const char32_t letter = lower_case(character);
    if (letter >= U'a' && letter <= U'z') {
        return press_of({static_cast<std::uint8_t>(letter - U'a' + 1), scan});
    }
    for (const auto& [symbol, key] : CTRL_SYMBOLS) {
        if (symbol == character) {
            return press_of(key);
        }
    }
    return {};
}

// A character that code page 437 lacks gives a press without a key. When the position has no scan
// code, one is found from the character instead.
platform::KeyPress typed_press(char32_t character, std::uint8_t scan) {
    const std::optional<std::uint8_t> code = cp437_code(character);
    if (!code) {
        return {};
    }
    return press_of({*code, scan != 0 ? scan : platform::scan_code_of_character(*code)});
}

// The key's name is tested as well as its position, so a key that acts as Control from another
// place, or comes with an empty code, still counts.
bool is_modifier(std::string_view key, std::string_view code) {
    for (const std::string_view modifier : MODIFIER_CODES) {
        if (modifier == code) {
            return true;
        }
    }
    return key == "AltGraph" || key == "Shift" || key == "Control" || key == "Alt";
}

} // namespace

// KeyA becomes "a" for the search in LETTERS_BY_SCAN. Zero stands right of 9 on the digit row, so
// Digit1 gives 2, Digit9 gives 10 and Digit0 gives 11.
std::uint8_t pc_scan_code_of_dom_code(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key")) {
        const std::size_t at = LETTERS_BY_SCAN.find(static_cast<char>(code[3] - 'A' + 'a'));
        return at == std::string_view::npos ? 0 : static_cast<std::uint8_t>(FIRST_LETTER_SCAN + at);
    }
    if (code.size() == 6 && code.starts_with("Digit")) {
        const int digit = code[5] - '0';
        return static_cast<std::uint8_t>(digit == 0 ? 11 : digit + 1);
    }
    for (const auto& [name, scan] : NAMED_SCAN_CODES) {
        if (name == code) {
            return scan;
        }
    }
    return 0;
}

// An empty optional means the event is dropped, while a KeyPress without a key is still handed to
// the listener. Callers must keep the two apart.
std::optional<platform::KeyPress> read_dom_key_down(std::string_view key, std::string_view code,
                                                    DomModifiers modifiers) {
    if (key == "Dead" || key == "Process" || key == "Compose") {
        return std::nullopt; // the character, if any, comes with a later key
    }
    if (is_modifier(key, code)) {
        return platform::KeyPress{};
    }
    const std::uint8_t scan = pc_scan_code_of_dom_code(code);
    // Must come before the character is looked at: "Enter" or "F1" is a name, not a character, and
    // would end as a press without a key.
    if (const Columns* columns = find_code(COLUMNS, code)) {
        return press_of(column_entry(*columns, modifiers));
    }
    const char32_t character = single_character(key);
    const bool alt_gr = modifiers.alt && modifiers.ctrl; // how some systems report AltGr
    // Alt skips the pad's table and reaches alt_press, where Numpad7 gives {0, 71}.
    if (const PadKey* pad = find_code(PAD_KEYS, code); pad != nullptr && !modifiers.alt) {
        // With Num Lock off the pad's keys name cursor keys rather than digits.
        if (modifiers.ctrl || character == 0) {
            // Numpad7 gives {0, 71} with Num Lock off and {0, 119} with Ctrl; typing "7" it goes
            // on to typed_press and gives {55, 71}.
            return press_of({0, modifiers.ctrl ? pad->ctrl : pad->scan});
        }
        return typed_press(character, scan);
    }
    // With both flags set neither this branch nor the next one applies, so a character made with
    // AltGr is typed: "@" at KeyQ gives {64, 16}.
    if (modifiers.alt && !alt_gr) {
        return alt_press(code, scan);
    }
    if (modifiers.ctrl && !alt_gr) {
        return ctrl_press(character, scan);
    }
    if (character != 0) {
        return typed_press(character, scan);
    }
    return platform::KeyPress{};
}

} // namespace klot::backends
