#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/key_queue.h"

namespace klot::session {

// The four things a player does with the keys, in the order of the game's own key table.
enum class PaddleAction { left_up, left_down, right_up, right_down };
constexpr std::size_t PADDLE_ACTIONS = 4;

// The queue entry the game reads for each action: a, z, and the cursor block's Up and Down.
constexpr std::array<platform::Key, PADDLE_ACTIONS> GAME_KEYS{{
    {'a', 30},
    {'z', 44},
    {224, 72},
    {224, 80},
}};

constexpr platform::Key game_key(PaddleAction action) {
    return GAME_KEYS[static_cast<std::size_t>(action)];
}

// How the window finds a chosen key: by the character its layout types on it, or by where it
// sits (the key at that place on a US keyboard, whatever it types).
enum class KeyReading { by_character, by_position };

// A physical key as players name it. usage is its USB HID usage (the place on the keyboard);
// character is what a US layout types on it, 0 for keys that type nothing.
struct ChosenKey {
    std::string_view name;
    std::uint16_t usage = 0;
    char32_t character = 0;
    friend bool operator==(const ChosenKey& a, const ChosenKey& b) { return a.usage == b.usage; }
};

// The key of a name ("w", "up", "kp8", "f5"), case aside; nothing for an unknown name.
std::optional<ChosenKey> chosen_key_named(std::string_view name);

// The key at a place on the keyboard (its USB HID usage), and the key that types a character
// on a US layout; nothing for a key that cannot be chosen.
std::optional<ChosenKey> chosen_key_at(std::uint16_t usage);
std::optional<ChosenKey> chosen_key_typing(char32_t character);

// Why a key cannot be chosen (the game or the window uses it for itself); nothing when it can.
std::optional<std::string> reserved_because(std::string_view name);

// Up then down for one side, from "w,s"; a message naming what is wrong otherwise.
std::variant<std::array<ChosenKey, 2>, std::string> parse_key_pair(std::string_view text);

// "character" or "position", and back.
std::optional<KeyReading> parse_key_reading(std::string_view text);
std::string_view key_reading_name(KeyReading reading);

// The keys of both sides and how they are found. The default, the game's own keys read by
// character, translates nothing: the window hands keys on as it always did.
struct KeyBindings {
    KeyReading reading = KeyReading::by_character;
    std::array<ChosenKey, PADDLE_ACTIONS> keys = default_keys();
    bool chosen = false; // some key other than the game's own was chosen
    friend bool operator==(const KeyBindings&, const KeyBindings&) = default;

    static std::array<ChosenKey, PADDLE_ACTIONS> default_keys();
    bool translates() const { return chosen || reading == KeyReading::by_position; }
    void set_side(bool left, const std::array<ChosenKey, 2>& up_down);
    // The action of a key, found by its usage or, read by character, by what it types.
    std::optional<PaddleAction> action_of(std::uint16_t usage, char32_t typed) const;
    // The action's own key no longer does it: another key was chosen, or a typing key is
    // now found by position (so the key that types 'z' elsewhere on the layout does nothing).
    bool replaced(PaddleAction action) const;
};

// Two actions on one key; a message naming the key and the actions, nothing when all differ.
std::optional<std::string> duplicate_in(const KeyBindings& bindings);

// The name an action has in messages and help: "left up".
std::string_view action_name(PaddleAction action);

} // namespace klot::session
