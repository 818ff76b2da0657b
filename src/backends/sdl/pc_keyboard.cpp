/*
 * Turns an SDL key-down into the queue entry a PC keyboard would make, or into a request to wait
 * for the text the key types. read_key_down looks up the scan code, then tries the kinds of key in
 * a fixed order: modifiers, keys with a row in COLUMNS, the numeric pad, then Alt, Ctrl and plain
 * typing for what remains; the first match decides. The physical key picks the table rows, while
 * the layout's keycode picks the Ctrl and Alt entries. Nothing here is kept between calls:
 * KeyPairing takes the result and joins it with any text event.
 */
#include "backends/sdl/pc_keyboard.h"

#include <array>
#include <utility>

namespace klot::backends {

namespace {

// Scan codes of the PC keyboard, by the USB usage numbers SDL uses for physical keys.
constexpr std::array<std::pair<SDL_Scancode, std::uint8_t>, 104> PC_SCAN_CODES{{
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_NONUSHASH, 43},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_INSERT, 82},
    {SDL_SCANCODE_HOME, 71},
    {SDL_SCANCODE_PAGEUP, 73},
    {SDL_SCANCODE_DELETE, 83},
    {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_PAGEDOWN, 81},
    {SDL_SCANCODE_RIGHT, 77},
    {SDL_SCANCODE_LEFT, 75},
    {SDL_SCANCODE_DOWN, 80},
    {SDL_SCANCODE_UP, 72},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_KP_DIVIDE, 53},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_ENTER, 28},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_RCTRL, 29},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_RALT, 56},
    {SDL_SCANCODE_PRINTSCREEN, 55},
}};

// Entries of a key that types no character, by the modifier held: {char, scan}, {0, 0} none.
struct Columns {
    SDL_Scancode scancode;
    platform::Key normal;
    platform::Key shift;
    platform::Key ctrl;
    platform::Key alt;
};

// Only the whole pair means no entry: Ctrl+2 gives {0, 3}, which has character code 0 and is still
// queued.
constexpr platform::Key NONE{0, 0};
constexpr std::uint8_t GREY = 224; // the character code that marks the separate cursor block

// n is 0 for F1, and each column is a run of ten codes: F10 (n = 9) gives 68, 93, 103 and 113. F11
// and F12 do not continue these runs, so they have rows of their own.
constexpr Columns function_key(SDL_Scancode scancode, std::uint8_t n) {
    return {scancode,
            {0, std::uint8_t(59 + n)},
            {0, std::uint8_t(84 + n)},
            {0, std::uint8_t(94 + n)},
            {0, std::uint8_t(104 + n)}};
}
// Shift gives the same entry as the bare key, and Alt drops the GREY mark: Home gives {224, 71},
// with Ctrl {224, 119}, with Alt {0, 151}.
constexpr Columns grey_key(SDL_Scancode scancode, std::uint8_t scan, std::uint8_t ctrl,
                           std::uint8_t alt) {
    return {scancode, {GREY, scan}, {GREY, scan}, {GREY, ctrl}, {0, alt}};
}

// Rows are found by scancode, so their order is free, but the array size must match their number:
// a spare row would be all zero, and scancode 0 is SDL_SCANCODE_UNKNOWN, so unknown keys would
// match it.
constexpr std::array<Columns, 27> COLUMNS{{
    {SDL_SCANCODE_ESCAPE, {27, 1}, {27, 1}, {27, 1}, {0, 1}},
    {SDL_SCANCODE_RETURN, {13, 28}, {13, 28}, {10, 28}, {0, 28}},
    {SDL_SCANCODE_KP_ENTER, {13, 224}, {13, 224}, {10, 224}, {0, 166}},
    {SDL_SCANCODE_BACKSPACE, {8, 14}, {8, 14}, {127, 14}, {0, 14}},
    {SDL_SCANCODE_TAB, {9, 15}, {0, 15}, {0, 148}, {0, 165}},
    function_key(SDL_SCANCODE_F1, 0),
    function_key(SDL_SCANCODE_F2, 1),
    function_key(SDL_SCANCODE_F3, 2),
    function_key(SDL_SCANCODE_F4, 3),
    function_key(SDL_SCANCODE_F5, 4),
    function_key(SDL_SCANCODE_F6, 5),
    function_key(SDL_SCANCODE_F7, 6),
    function_key(SDL_SCANCODE_F8, 7),
    function_key(SDL_SCANCODE_F9, 8),
    function_key(SDL_SCANCODE_F10, 9),
    {SDL_SCANCODE_F11, {0, 133}, {0, 135}, {0, 137}, {0, 139}},
    {SDL_SCANCODE_F12, {0, 134}, {0, 136}, {0, 138}, {0, 140}},
    grey_key(SDL_SCANCODE_INSERT, 82, 146, 162),
    grey_key(SDL_SCANCODE_HOME, 71, 119, 151),
    grey_key(SDL_SCANCODE_PAGEUP, 73, 132, 153),
    grey_key(SDL_SCANCODE_DELETE, 83, 147, 163),
    grey_key(SDL_SCANCODE_END, 79, 117, 159),
    grey_key(SDL_SCANCODE_PAGEDOWN, 81, 118, 161),
    grey_key(SDL_SCANCODE_UP, 72, 141, 152),
    grey_key(SDL_SCANCODE_DOWN, 80, 145, 154),
    grey_key(SDL_SCANCODE_LEFT, 75, 115, 155),
    grey_key(SDL_SCANCODE_RIGHT, 77, 116, 157),
}};

// The numeric pad's keys with Num Lock off: the cursor keys of the pad, character code 0.
struct PadKey {
    SDL_Scancode scancode;
    std::uint8_t scan;
    // Used with Ctrl whether Num Lock is on or off.
    std::uint8_t ctrl;
};
// The 5 has no cursor meaning: its zeros become "no entry" through present(). The pad's / * - +
// have no row, which is how pad_key_down tells that they type even with Num Lock off.
constexpr std::array<PadKey, 11> PAD_KEYS{{
    {SDL_SCANCODE_KP_7, 71, 119},
    {SDL_SCANCODE_KP_8, 72, 141},
    {SDL_SCANCODE_KP_9, 73, 132},
    {SDL_SCANCODE_KP_4, 75, 115},
    {SDL_SCANCODE_KP_5, 0, 0},
    {SDL_SCANCODE_KP_6, 77, 116},
    {SDL_SCANCODE_KP_1, 79, 117},
    {SDL_SCANCODE_KP_2, 80, 145},
    {SDL_SCANCODE_KP_3, 81, 118},
    {SDL_SCANCODE_KP_0, 82, 146},
    {SDL_SCANCODE_KP_PERIOD, 83, 147},
}};

// Ctrl with a key that is not a letter: the few the PC gives a code for.
constexpr std::array<std::pair<SDL_Keycode, platform::Key>, 7> CTRL_SYMBOLS{{
    {SDLK_LEFTBRACKET, {27, 26}},
    {SDLK_RIGHTBRACKET, {29, 27}},
    {SDLK_BACKSLASH, {28, 43}},
    {SDLK_MINUS, {31, 12}},
    {SDLK_2, {0, 3}},
    {SDLK_6, {30, 7}},
    {SDLK_SPACE, {32, 57}},
}};

std::optional<platform::Key> present(platform::Key key) {
    return key == NONE ? std::nullopt : std::optional<platform::Key>{key};
}

platform::Modifier modifier_of(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
        return platform::Modifier::ctrl;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
        return platform::Modifier::alt;
    case SDL_SCANCODE_CAPSLOCK:
        return platform::Modifier::caps_lock;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return platform::Modifier::num_lock;
    default:
        return platform::Modifier::shift; // Shift, and keys the PC did not have (Super, AltGr)
    }
}

// SDL's keycode does not change with Shift or Caps Lock, so the lower-case range covers both
// cases.
bool is_letter(SDL_Keycode sym) {
    return sym >= SDLK_a && sym <= SDLK_z;
}

// Keys whose keycode is the character they type: every key of the main block that types.
bool is_character_key(SDL_Keycode sym) {
    // SDL sets the mask bit in keycodes derived from a scancode, such as arrows and pad digits.
    // Escape, Tab, Enter and Backspace lie below space; Delete is 127 and needs its own test.
    return sym >= SDLK_SPACE && sym != SDLK_DELETE && (sym & SDLK_SCANCODE_MASK) == 0;
}

// Relies on SDL numbering the pad's scancodes in one run. Pad Enter is inside it too, but
// read_key_down has already taken that key through COLUMNS.
bool is_pad_key(SDL_Scancode scancode) {
    return scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD;
}

const Columns* columns_of(SDL_Scancode scancode) {
    for (const Columns& columns : COLUMNS) {
        if (columns.scancode == scancode) {
            return &columns;
        }
    }
    return nullptr;
}

const PadKey* pad_cursor_key(SDL_Scancode scancode) {
    for (const PadKey& key : PAD_KEYS) {
        if (key.scancode == scancode) {
            return &key;
        }
    }
    return nullptr;
}

// With several modifiers held, Alt beats Ctrl and Ctrl beats Shift: Ctrl+Shift+F1 gives {0, 94}.
platform::Key column_entry(const Columns& columns, std::uint16_t mods) {
    if (mods & KMOD_ALT) {
        return columns.alt;
    }
    if (mods & KMOD_CTRL) {
        return columns.ctrl;
    }
    return (mods & KMOD_SHIFT) ? columns.shift : columns.normal;
}

// Letters become 1 to 26: Ctrl+C is 99 - 97 + 1 = 3, with scan code 46. Symbols take both numbers
// from CTRL_SYMBOLS and ignore scan. Other keys give no entry.
std::optional<platform::Key> ctrl_entry(SDL_Keycode sym, std::uint8_t scan) {
    if (is_letter(sym)) {
        return platform::Key{static_cast<std::uint8_t>(sym - SDLK_a + 1), scan};
    }
    for (const auto& [symbol, key] : CTRL_SYMBOLS) {
        if (symbol == sym) {
            return key;
        }
    }
    return std::nullopt;
}

std::optional<platform::Key> alt_entry(SDL_Keycode sym, std::uint8_t scan) {
    if (sym >= SDLK_1 && sym <= SDLK_9) {
        return platform::Key{0, static_cast<std::uint8_t>(120 + (sym - SDLK_1))};
    }
    // 0 sorts before 1 as a character but follows 9 on the keyboard, so it cannot share the sum
    // above: 1 to 9 give 120 to 128, then 0 gives 129.
    if (sym == SDLK_0) {
        return platform::Key{0, 129};
    }
    if (sym == SDLK_MINUS) {
        return platform::Key{0, 130};
    }
    if (sym == SDLK_EQUALS) {
        return platform::Key{0, 131};
    }
    // Alt+A gives {0, 30}. A scan code of 0 must stay out: it would make {0, 0}, and this result
    // does not pass through present().
    if (is_character_key(sym) && sym != SDLK_SPACE && scan != 0) {
        return platform::Key{0, scan};
    }
    return std::nullopt;
}

// The modifier field keeps its default here; read_key_down sets it for modifier keys.
KeyDownInfo from_key(EntrySource source, std::optional<platform::Key> entry, std::uint8_t scan,
                     std::uint32_t time_ms) {
    return {source, entry, scan, 0, time_ms};
}

KeyDownInfo pad_key_down(const SDL_Keysym& key, std::uint8_t scan, std::uint32_t time_ms) {
    const PadKey* cursor = pad_cursor_key(key.scancode);
    const bool ctrl = key.mod & KMOD_CTRL;
    // Ctrl picks the cursor meaning even with Num Lock on: pad 7 gives {0, 119} with Ctrl, and {0,
    // 71} without it when Num Lock is off.
    if (cursor != nullptr && (ctrl || !(key.mod & KMOD_NUM))) {
        const std::uint8_t code = ctrl ? cursor->ctrl : cursor->scan;
        // Shift turns the pad's cursor keys into digits on some desktops; the key decides.
        return from_key(EntrySource::key_over_text, present(platform::Key{0, code}), scan, time_ms);
    }
    if (ctrl) {
        return from_key(EntrySource::key_over_text, std::nullopt, scan, time_ms);
    }
    return from_key(EntrySource::text, std::nullopt, scan, time_ms); // digits, + - * /
}

} // namespace

// SDL numbers the left and right Ctrl, Shift, Alt and GUI keys in one run. The window also asks
// this while paused, so a key added here no longer ends a pause.
bool is_modifier_key(SDL_Scancode scancode) {
    return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
           scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
           scancode == SDL_SCANCODE_SCROLLLOCK || scancode == SDL_SCANCODE_MODE;
}

// Several keys can share a code, as both Enter keys do with 28, so the result does not identify
// the physical key.
std::uint8_t pc_scan_code(SDL_Scancode scancode) {
    for (const auto& [usb, scan] : PC_SCAN_CODES) {
        if (usb == scancode) {
            return scan;
        }
    }
    return 0;
}

KeyDownInfo read_key_down(const SDL_Keysym& key, std::uint32_t time_ms) {
    const std::uint8_t scan = pc_scan_code(key.scancode);
    if (is_modifier_key(key.scancode)) {
        KeyDownInfo info = from_key(EntrySource::key, std::nullopt, scan, time_ms);
        info.modifier = modifier_of(key.scancode);
        return info;
    }
    // Must come before the pad test, or pad Enter would be read as a key that types text.
    if (const Columns* columns = columns_of(key.scancode)) {
        return from_key(EntrySource::key, present(column_entry(*columns, key.mod)), scan, time_ms);
    }
    const bool alt = key.mod & KMOD_ALT;
    const bool ctrl = key.mod & KMOD_CTRL;
    if (is_pad_key(key.scancode) && !alt) {
        return pad_key_down(key, scan, time_ms);
    }
    // Tested before Ctrl, so that Ctrl+Alt still waits for a character instead of having its text
    // dropped.
    if (alt) {
        // Ctrl with Alt makes nothing on the PC, but may be a layout's AltGr.
        const auto entry = ctrl ? std::nullopt : alt_entry(key.sym, scan);
        // Pad keys get 0, since their keycodes are not characters.
        const char32_t own = is_character_key(key.sym) ? static_cast<char32_t>(key.sym) : 0;
        return {EntrySource::alt_or_text, entry, scan, own, time_ms};
    }
    if (ctrl) {
        return from_key(EntrySource::key_over_text, ctrl_entry(key.sym, scan), scan, time_ms);
    }
    if (is_character_key(key.sym) || key.sym == SDLK_UNKNOWN) {
        // Unknown keycodes include dead keys: the character comes with a later key.
        return from_key(EntrySource::text, std::nullopt, scan, time_ms);
    }
    // What is left neither types nor has a row, such as the Menu key: still a press, but with no
    // entry.
    return from_key(EntrySource::key, std::nullopt, scan, time_ms);
}

} // namespace klot::backends
