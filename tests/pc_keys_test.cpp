/*
 * Checks the mapping between the key names of scripts and recordings and the entries of the PC
 * keyboard, each a character code with a scan code. key_from_name turns a name into a KeyPress and
 * name_of turns it back, so the tests go through tables in each direction and then through every
 * possible pair of bytes both ways. The remaining tests cover refused names and the helpers that
 * find the scan code of a character or of a letter held with Ctrl or Alt. The tests share no
 * changing state and can run in any order.
 */
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/pc_keys.h"

namespace klot::platform {
namespace {

// An entry of nullopt means a known name that puts nothing into the keyboard buffer, such as
// shift. An unknown name is different: there key_from_name itself returns nothing.
struct NamedCase {
    std::string_view name;
    std::optional<Key> entry;
};

// Every name a script may use, with the entry the PC keyboard makes for it.
constexpr NamedCase NAMED[] = {
    {"a", Key{97, 30}},        {"A", Key{65, 30}},
    {"z", Key{122, 44}},       {"+", Key{43, 13}},
    {"-", Key{45, 12}},        {"1", Key{49, 2}},
    {"!", Key{33, 2}},         {"~", Key{126, 41}},
    {"|", Key{124, 43}},       {"/", Key{47, 53}},
    {"#", Key{35, 4}},         {"space", Key{32, 57}},
    {"enter", Key{13, 28}},    {"escape", Key{27, 1}},
    {"backspace", Key{8, 14}}, {"tab", Key{9, 15}},
    {"up", Key{224, 72}},      {"down", Key{224, 80}},
    {"left", Key{224, 75}},    {"right", Key{224, 77}},
    {"home", Key{224, 71}},    {"end", Key{224, 79}},
    {"pageup", Key{224, 73}},  {"pagedown", Key{224, 81}},
    {"insert", Key{224, 82}},  {"delete", Key{224, 83}},
    {"f1", Key{0, 59}},        {"f10", Key{0, 68}},
    {"f11", Key{0, 133}},      {"f12", Key{0, 134}},
    {"kp8", Key{0, 72}},       {"kp2", Key{0, 80}},
    {"shift", std::nullopt},   {"code 224 72", Key{224, 72}},
    {"code 0 0", Key{0, 0}},   {"code 253 0", Key{253, 0}},
};

TEST(KeyNames, EveryNameGivesItsPcEntry) {
    for (const NamedCase& named : NAMED) {
        std::optional<KeyPress> press = key_from_name(named.name);
        ASSERT_TRUE(press.has_value()) << named.name;
        EXPECT_EQ(press->entry, named.entry) << named.name;
    }
}

TEST(KeyNames, FunctionKeysRunThroughScanCodes59To68) {
    // F1 is 58 + 1 = 59 and F10 is 58 + 10 = 68. F11 and F12 stand outside this run, at 133 and
    // 134, so the table above covers them.
    for (int n = 1; n <= 10; ++n) {
        std::string name = "f";
        name += std::to_string(n);
        std::optional<KeyPress> press = key_from_name(name);
        ASSERT_TRUE(press.has_value()) << n;
        EXPECT_EQ(press->entry, (Key{0, static_cast<std::uint8_t>(58 + n)})) << n;
    }
}

// Recordings made before each modifier had its name wrote "shift" for all; they still read.
TEST(KeyNames, ModifiersMakeNoEntryAndReadBackByTheirOwnNames) {
    const std::pair<std::string_view, Modifier> cases[] = {
        {"shift", Modifier::shift},        {"ctrl", Modifier::ctrl},        {"alt", Modifier::alt},
        {"capslock", Modifier::caps_lock}, {"numlock", Modifier::num_lock},
    };
    for (const auto& [name, modifier] : cases) {
        std::optional<KeyPress> press = key_from_name(name);
        ASSERT_TRUE(press.has_value()) << name;
        EXPECT_FALSE(press->entry.has_value()) << name;
        EXPECT_EQ(press->modifier, modifier) << name;
        EXPECT_EQ(name_of(*press), name);
    }
    EXPECT_EQ(name_of(KeyPress{}), "shift") << "a key without an entry of no modifier";
}

TEST(KeyNames, CanonicalNamesComeBackFromTheirEntries) {
    struct Case {
        Key entry;
        std::string_view name;
    };
    // Both bytes decide the name: scan code 72 is "up" with character 224, "kp8" with 0 and only
    // "code 240 72" with 240. Character 97 without scan code 30 is likewise not "a", and falls
    // back to the code form.
    constexpr Case CASES[] = {
        {{97, 30}, "a"},        {{65, 30}, "A"},
        {{43, 13}, "+"},        {{32, 57}, "space"},
        {{224, 72}, "up"},      {{0, 72}, "kp8"},
        {{0, 80}, "kp2"},       {{0, 134}, "f12"},
        {{27, 1}, "escape"},    {{97, 0}, "code 97 0"},
        {{0, 0}, "code 0 0"},   {{253, 0}, "code 253 0"},
        {{32, 0}, "code 32 0"}, {{240, 72}, "code 240 72"},
        {{1, 30}, "code 1 30"},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(name_of(KeyPress{c.entry}), c.name);
    }
}

TEST(KeyNames, EveryPossibleEntryRoundTripsThroughItsName) {
    // The counters are int because a byte would wrap from 255 to 0 and never reach 256. The
    // assertions stop at the first bad pair, which avoids up to 65536 failure messages.
    for (int char_code = 0; char_code < 256; ++char_code) {
        for (int scan_code = 0; scan_code < 256; ++scan_code) {
            const KeyPress press{
                Key{static_cast<std::uint8_t>(char_code), static_cast<std::uint8_t>(scan_code)}};
            const std::string name = name_of(press);
            std::optional<KeyPress> back = key_from_name(name);
            ASSERT_TRUE(back.has_value()) << name;
            ASSERT_EQ(*back, press) << name;
        }
    }
}

TEST(KeyNames, UnknownNamesAreRefused) {
    // Names are matched exactly, with case and spaces counting. The code form takes two decimal
    // numbers from 0 to 255, so 256, a sign, a hexadecimal prefix or a third number is refused.
    for (std::string_view name :
         {"",           " ",          "aa",        "F1",          "Up",
          "f13",        "f0",         "kp5",       " a",          "a ",
          "\x80",       "\x7f",       "code",      "code 1",      "code 1 2 3",
          "code 256 0", "code 0 256", "code -1 0", "code 0x10 1", "code 1000 1",
          "Shift"}) {
        EXPECT_FALSE(key_from_name(name).has_value()) << '"' << name << '"';
    }
}

TEST(KeyNames, PrintableCharactersAllHaveAUsLayoutKey) {
    for (int code = 33; code < 127; ++code) {
        // A scan code of 0 is the answer for a character that no key makes.
        EXPECT_NE(scan_code_of_character(static_cast<std::uint8_t>(code)), 0) << code;
    }
    EXPECT_EQ(scan_code_of_character(' '), 57);
    EXPECT_EQ(scan_code_of_character('\r'), 28);
    EXPECT_EQ(scan_code_of_character(0), 0);
    EXPECT_EQ(scan_code_of_character(1), 0);
    EXPECT_EQ(scan_code_of_character(127), 0);
    EXPECT_EQ(scan_code_of_character(130), 0);
}

TEST(KeyNames, CtrlAndAltLettersUseTheLettersScanCode) {
    EXPECT_EQ(ctrl_letter_key('a'), (Key{1, 30}));
    EXPECT_EQ(ctrl_letter_key('A'), (Key{1, 30}));
    EXPECT_EQ(ctrl_letter_key('z'), (Key{26, 44}));
    // Ctrl gives the letter's place in the alphabet, so Ctrl-M has character 13 just as Enter
    // does; only the scan code, 50 and not 28, tells them apart.
    EXPECT_EQ(ctrl_letter_key('m'), (Key{13, 50}));
    EXPECT_EQ(alt_letter_key('a'), (Key{0, 30}));
    EXPECT_EQ(alt_letter_key('Q'), (Key{0, 16}));
    // '@', '[', '`' and '{' are the direct neighbours of A, Z, a and z in ASCII, where a range
    // check that is off by one would slip.
    for (char other : {'1', '@', '[', '`', '{', ' '}) {
        EXPECT_FALSE(ctrl_letter_key(other).has_value()) << other;
        EXPECT_FALSE(alt_letter_key(other).has_value()) << other;
    }
}

} // namespace
} // namespace klot::platform
