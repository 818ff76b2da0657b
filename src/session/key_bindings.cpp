/*
 * Turns the key names players type into keys, and tells which paddle action a pressed key stands
 * for. One table, built on first use by make_keys, answers lookups by name, by place and by
 * character, while a second table lists the names that are refused together with the reason.
 * parse_key_pair splits a text such as "w,s" and checks each half against the refused names before
 * the table. The two keys then go through set_side into KeyBindings, where action_of searches them
 * for each key press. Keys compare equal by usage alone, which set_side, replaced and duplicate_in
 * all rely on.
 */
#include "session/key_bindings.h"

#include <algorithm>
#include <vector>

#include "session/script.h"

namespace klot::session {

namespace {

// USB HID usages of the keys that have a place in the tables below.
constexpr std::uint16_t USAGE_A = 4;
// The digit row's usages run from 1 to 9 and end with 0, so '0' is 30 + 9 = 39 and not 29.
constexpr std::uint16_t USAGE_1 = 30;
constexpr std::uint16_t USAGE_F1 = 58;
constexpr std::uint16_t USAGE_KP1 = 89;

// The name is matched against lower-cased input, so it has to be written in lower case here; the
// reason becomes the end of the sentence read_key builds.
struct ReservedKey {
    std::string_view name;
    std::string_view reason;
};

// Some of these names, such as "escape", are in no other table; without an entry here they would
// be reported as unknown instead of with their reason.
constexpr auto RESERVED_KEYS = std::to_array<ReservedKey>({
    {"escape", "Escape ends the game"},
    {"-", "'-' slows the game down"},
    {"+", "'+' speeds the game up"},
    {"=", "'=' types the '+' that speeds the game up"},
    {"kp+", "'+' speeds the game up"},
    {"kp-", "'-' slows the game down"},
    {"printscreen", "Print Screen saves a screenshot"},
    {"f12", "F12 saves a screenshot"},
    {"f1", "F1 shows the help"},
    {"pause", "Pause holds the game"},
    {"shift", "modifier keys change what the other keys type"},
    {"ctrl", "modifier keys change what the other keys type"},
    {"alt", "modifier keys change what the other keys type"},
    {"capslock", "modifier keys change what the other keys type"},
    {"numlock", "modifier keys change what the other keys type"},
});

// Keys other than letters, digits and F1 to F11, which are made in make_keys.
constexpr auto NAMED_KEYS = std::to_array<ChosenKey>({
    {"enter", 40, 0},  {"backspace", 42, 0}, {"tab", 43, 0},      {"space", 44, U' '},
    {"[", 47, U'['},   {"]", 48, U']'},      {"\\", 49, U'\\'},   {";", 51, U';'},
    {"'", 52, U'\''},  {"`", 53, U'`'},      {"comma", 54, U','}, {".", 55, U'.'},
    {"/", 56, U'/'},   {"insert", 73, 0},    {"home", 74, 0},     {"pageup", 75, 0},
    {"delete", 76, 0}, {"end", 77, 0},       {"pagedown", 78, 0}, {"right", 79, 0},
    {"left", 80, 0},   {"down", 81, 0},      {"up", 82, 0},       {"kp/", 84, 0},
    {"kp*", 85, 0},    {"kpenter", 88, 0},   {"kp0", 98, 0},      {"kp.", 99, 0},
});

constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view DIGITS = "1234567890"; // in the order of their usages
// F1 is reserved but stays in the list, because a key's usage is USAGE_F1 plus its index: "f5" at
// index 4 gives 58 + 4 = 62. Taking "f1" out would shift all the others by one.
constexpr std::array<std::string_view, 11> FUNCTION_KEYS{"f1", "f2", "f3", "f4",  "f5", "f6",
                                                         "f7", "f8", "f9", "f10", "f11"};
constexpr std::array<std::string_view, 9> PAD_DIGITS{"kp1", "kp2", "kp3", "kp4", "kp5",
                                                     "kp6", "kp7", "kp8", "kp9"};

// The names are views into the constant tables above, which last as long as the program, so the
// keys can be copied freely without owning any text.
std::vector<ChosenKey> make_keys() {
    std::vector<ChosenKey> keys(NAMED_KEYS.begin(), NAMED_KEYS.end());
    for (std::size_t i = 0; i < LETTERS.size(); ++i) {
        keys.push_back({LETTERS.substr(i, 1), static_cast<std::uint16_t>(USAGE_A + i),
                        static_cast<char32_t>(LETTERS[i])});
    }
    for (std::size_t i = 0; i < DIGITS.size(); ++i) {
        keys.push_back({DIGITS.substr(i, 1), static_cast<std::uint16_t>(USAGE_1 + i),
                        static_cast<char32_t>(DIGITS[i])});
    }
    for (std::size_t i = 0; i < FUNCTION_KEYS.size(); ++i) {
        keys.push_back({FUNCTION_KEYS[i], static_cast<std::uint16_t>(USAGE_F1 + i), 0});
    }
    for (std::size_t i = 0; i < PAD_DIGITS.size(); ++i) {
        keys.push_back({PAD_DIGITS[i], static_cast<std::uint16_t>(USAGE_KP1 + i), 0});
    }
    return keys;
}

// Built at the first call rather than at start-up, so a KeyBindings made while another file's
// globals are initialised still finds its default keys.
const std::vector<ChosenKey>& all_keys() {
    static const std::vector<ChosenKey> keys = make_keys();
    return keys;
}

// Changes A to Z only and leaves other bytes as they are, whatever the locale; 'A' is 65 and 65 +
// 32 = 97 is 'a'.
std::string lower_case(std::string_view text) {
    std::string lower{text};
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return lower;
}

// One key of a pair, or the message saying why the name is refused.
std::variant<ChosenKey, std::string> read_key(std::string_view name) {
    // An empty half comes from a text such as "w,", where nothing follows the comma.
    if (name.empty()) {
        return std::string{"a key name is missing"};
    }
    // Asked before the key table, since "f1" is in both and would otherwise be accepted.
    if (auto reason = reserved_because(name)) {
        return quoted(name) + " cannot be chosen: " + *reason;
    }
    if (auto key = chosen_key_named(name)) {
        return *key;
    }
    return "unknown key name " + quoted(name) + "; klot --help lists the names";
}

} // namespace

std::optional<ChosenKey> chosen_key_named(std::string_view name) {
    const std::string lower = lower_case(name);
    for (const ChosenKey& key : all_keys()) {
        if (key.name == lower) {
            return key;
        }
    }
    return std::nullopt;
}

std::optional<ChosenKey> chosen_key_at(std::uint16_t usage) {
    const auto& keys = all_keys();
    const auto found = std::find_if(keys.begin(), keys.end(),
                                    [usage](const ChosenKey& key) { return key.usage == usage; });
    return found == keys.end() ? std::nullopt : std::optional{*found};
}

// Keys that type nothing carry character 0, so asking for 0 has to find nothing rather than the
// first such key, Enter.
std::optional<ChosenKey> chosen_key_typing(char32_t character) {
    const auto& keys = all_keys();
    const auto found = std::find_if(keys.begin(), keys.end(), [character](const ChosenKey& key) {
        return key.character != 0 && key.character == character;
    });
    return found == keys.end() ? std::nullopt : std::optional{*found};
}

std::optional<std::string> reserved_because(std::string_view name) {
    const std::string lower = lower_case(name);
    for (const ReservedKey& key : RESERVED_KEYS) {
        if (key.name == lower) {
            return std::string{key.reason};
        }
    }
    return std::nullopt;
}

// Takes exactly one comma, which is why the comma key itself goes by the name "comma". In "w,s"
// the comma is at 1, so the names are the text before it and the text from 2 on. Spaces are not
// trimmed: "w, s" fails on " s". The first bad name decides the message, and "w,w" passes, as
// equal keys are duplicate_in's concern.
std::variant<std::array<ChosenKey, 2>, std::string> parse_key_pair(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
        return "expected two key names, up and down, such as " + quoted("w,s");
    }
    std::array<ChosenKey, 2> pair{};
    const std::array<std::string_view, 2> names{text.substr(0, comma), text.substr(comma + 1)};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto key = read_key(names[i]);
        if (auto* message = std::get_if<std::string>(&key)) {
            return *message;
        }
        pair[i] = std::get<ChosenKey>(key);
    }
    return pair;
}

// Unlike key names, these words are matched exactly, capitals included.
std::optional<KeyReading> parse_key_reading(std::string_view text) {
    if (text == "character") {
        return KeyReading::by_character;
    }
    if (text == "position") {
        return KeyReading::by_position;
    }
    return std::nullopt;
}

std::string_view key_reading_name(KeyReading reading) {
    return reading == KeyReading::by_position ? "position" : "character";
}

// The order is that of PaddleAction. The results are dereferenced unchecked, so these four names
// must stay in the key tables.
std::array<ChosenKey, PADDLE_ACTIONS> KeyBindings::default_keys() {
    return {*chosen_key_named("a"), *chosen_key_named("z"), *chosen_key_named("up"),
            *chosen_key_named("down")};
}

// The left side fills places 0 and 1, the right side 2 and 3. Once chosen is true it stays so,
// even when a later call puts the game's own keys back.
void KeyBindings::set_side(bool left, const std::array<ChosenKey, 2>& up_down) {
    const std::size_t first = left ? 0 : 2;
    keys[first] = up_down[0];
    keys[first + 1] = up_down[1];
    chosen = chosen || keys != default_keys();
}

// Goes through the actions in order, so if two share a key the earlier one gets it.
std::optional<PaddleAction> KeyBindings::action_of(std::uint16_t usage, char32_t typed) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const ChosenKey& key = keys[i];
        // Keys without a character, such as the arrows, are found by usage even when reading by
        // character. With 'a' bound by character, the key that types 'a' counts wherever the
        // layout puts it; by position it is usage 4, whatever that types.
        const bool by_character = reading == KeyReading::by_character && key.character != 0;
        if (by_character ? typed == key.character : usage == key.usage) {
            return static_cast<PaddleAction>(i);
        }
    }
    return std::nullopt;
}

bool KeyBindings::replaced(PaddleAction action) const {
    const auto i = static_cast<std::size_t>(action);
    const ChosenKey own = default_keys()[i];
    // An arrow key is found by usage under either reading, so changing the reading alone does not
    // replace it.
    return !(keys[i] == own) || (reading == KeyReading::by_position && own.character != 0);
}

// Reports the first clash only, in action order, even if there are more.
std::optional<std::string> duplicate_in(const KeyBindings& bindings) {
    for (std::size_t i = 0; i < bindings.keys.size(); ++i) {
        for (std::size_t j = i + 1; j < bindings.keys.size(); ++j) {
            if (bindings.keys[i] == bindings.keys[j]) {
                return "the key " + quoted(bindings.keys[i].name) + " is chosen for both " +
                       std::string{action_name(static_cast<PaddleAction>(i))} + " and " +
                       std::string{action_name(static_cast<PaddleAction>(j))};
            }
        }
    }
    return std::nullopt;
}

std::string_view action_name(PaddleAction action) {
    switch (action) {
    case PaddleAction::left_up:
        return "left up";
    case PaddleAction::left_down:
        return "left down";
    case PaddleAction::right_up:
        return "right up";
    case PaddleAction::right_down:
        return "right down";
    }
    // Reached only by a value that is none of the four actions.
    return "";
}

} // namespace klot::session
