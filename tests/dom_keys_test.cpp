// How the page reads a browser's key-downs as PC keys: characters by the layout, keys that
// type nothing by position.
#include "backends/web/dom_keys.h"

#include <gtest/gtest.h>

namespace klot::backends {
namespace {

using platform::Key;
using platform::KeyPress;

// The press has three outcomes: a KeyPress with an entry, an empty KeyPress for a key that goes
// down but enters nothing, and nullopt for a key-down that does not count as a press at all.
struct DomCase {
    const char* what;
    const char* key;
    const char* code;
    DomModifiers modifiers;
    std::optional<KeyPress> press;
};

constexpr DomModifiers NONE{};
constexpr DomModifiers SHIFT{true, false, false};
constexpr DomModifiers CTRL{false, true, false};
constexpr DomModifiers ALT{false, false, true};
// AltGr arrives as ctrl and alt together, so this pair must still type the layout's character and
// not be taken for a ctrl or alt combination.
constexpr DomModifiers ALT_GR{false, true, true};

// A character code of 0 or 224 goes with a key that types nothing and is told apart by its scan
// code.
KeyPress entry(std::uint8_t char_code, std::uint8_t scan_code) {
    return KeyPress{Key{char_code, scan_code}};
}

TEST(DomKeysTest, ReadsKeyDownsAsThePcKeyboardWould) {
    // Several rows differ in one input only, to show which one decides. The letter a on KeyQ keeps
    // its character but takes scan code 16, while with ctrl it gives 1, for the first letter of
    // the alphabet. Alt drops the character and keeps the position. Alt with a digit has codes of
    // its own: 120 for Digit1 and 129 for Digit0, each 118 above the plain scan codes 2 and 11.
    const DomCase cases[] = {
        {"a letter", "a", "KeyA", NONE, entry('a', 30)},
        {"a capital", "A", "KeyA", SHIFT, entry('A', 30)},
        {"AZERTY's a, on the key where QWERTY has q", "a", "KeyQ", NONE, entry('a', 16)},
        {"AZERTY's z", "z", "KeyW", NONE, entry('z', 17)},
        {"a shifted symbol", "+", "Equal", SHIFT, entry('+', 13)},
        {"the pad's plus", "+", "NumpadAdd", NONE, entry('+', 78)},
        {"space", " ", "Space", NONE, entry(' ', 57)},
        {"a character beyond ASCII", "\xC3\xA9", "Digit2", NONE, entry(130, 3)},
        {"a character code page 437 lacks", "\xE2\x82\xAC", "KeyE", ALT_GR, KeyPress{}},
        {"AltGr types the layout's character", "@", "Digit0", ALT_GR, entry('@', 11)},
        {"escape", "Escape", "Escape", NONE, entry(27, 1)},
        {"enter", "Enter", "Enter", NONE, entry(13, 28)},
        {"the cursor block's up", "ArrowUp", "ArrowUp", NONE, entry(224, 72)},
        {"the cursor block's down", "ArrowDown", "ArrowDown", NONE, entry(224, 80)},
        {"ctrl with down", "ArrowDown", "ArrowDown", CTRL, entry(224, 145)},
        {"the pad's 8, Num Lock off", "ArrowUp", "Numpad8", NONE, entry(0, 72)},
        {"the pad's 2, Num Lock off", "ArrowDown", "Numpad2", NONE, entry(0, 80)},
        {"the pad's 8, Num Lock on", "8", "Numpad8", NONE, entry('8', 72)},
        {"the pad's 5, Num Lock off", "Clear", "Numpad5", NONE, KeyPress{}},
        {"f1", "F1", "F1", NONE, entry(0, 59)},
        {"shift f1", "F1", "F1", SHIFT, entry(0, 84)},
        {"ctrl with a letter, by the layout's letter", "a", "KeyQ", CTRL, entry(1, 16)},
        {"ctrl with a symbol the PC codes", "[", "BracketLeft", CTRL, entry(27, 26)},
        {"ctrl with a symbol it does not", ";", "Semicolon", CTRL, KeyPress{}},
        {"alt with a letter, by position", "q", "KeyQ", ALT, entry(0, 16)},
        {"alt with a digit", "1", "Digit1", ALT, entry(0, 120)},
        {"alt with zero", "0", "Digit0", ALT, entry(0, 129)},
        {"shift alone ends a wait, makes no entry", "Shift", "ShiftLeft", SHIFT, KeyPress{}},
        {"AltGraph alone", "AltGraph", "AltRight", NONE, KeyPress{}},
        {"a key the PC lacks", "Meta", "MetaLeft", NONE, KeyPress{}},
        {"a dead key is no press of its own", "Dead", "BracketLeft", NONE, std::nullopt},
        {"an input method composing", "Process", "KeyA", NONE, std::nullopt},
    };
    for (const DomCase& c : cases) {
        EXPECT_EQ(read_dom_key_down(c.key, c.code, c.modifiers), c.press) << c.what;
    }
}

TEST(DomKeysTest, ScanCodesByPosition) {
    // The letters are the ends of the three keyboard rows, where a table shifted by one place
    // would show. Digit0 is 11 because it stands after the 9, not before the 1, and it must not be
    // confused with Numpad0. Unknown names give 0, and so do a bare "Key" with no letter after it
    // and an empty name.
    const std::pair<const char*, std::uint8_t> cases[] = {
        {"KeyQ", 16},    {"KeyP", 25},     {"KeyA", 30},   {"KeyL", 38},    {"KeyZ", 44},
        {"KeyM", 50},    {"Digit1", 2},    {"Digit0", 11}, {"Numpad0", 82}, {"IntlBackslash", 86},
        {"MetaLeft", 0}, {"NoSuchKey", 0}, {"Key", 0},     {"", 0},
    };
    for (const auto& [code, scan] : cases) {
        EXPECT_EQ(pc_scan_code_of_dom_code(code), scan) << code;
    }
}

} // namespace
} // namespace klot::backends
