#include "backends/watch/player_keys.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace klot::watch {

namespace {

// By the character typed, so that the numeric pad's + and - count as well as the main ones.
constexpr std::array<std::pair<char, Command>, 8> CHARACTER_COMMANDS{{
    {' ', Command::play_pause},
    {'+', Command::faster},
    {'=', Command::faster},
    {'-', Command::slower},
    {'.', Command::frame_forward},
    {',', Command::frame_back},
    {'[', Command::mark_from},
    {']', Command::mark_to},
}};

// The keys that type no character, by their names.
constexpr std::array<std::pair<std::string_view, Command>, 6> NAMED_COMMANDS{{
    {"right", Command::frame_forward},
    {"left", Command::frame_back},
    {"pagedown", Command::next_point},
    {"pageup", Command::previous_point},
    {"home", Command::to_start},
    {"end", Command::to_end},
}};

} // namespace

std::optional<Command> command_of_key(const platform::KeyPress& press) {
    if (!press.entry) {
        return std::nullopt;
    }
    const char typed = static_cast<char>(press.entry->char_code);
    for (const auto& [character, command] : CHARACTER_COMMANDS) {
        if (character == typed) {
            return command;
        }
    }
    const std::string name = platform::name_of(press);
    for (const auto& [key, command] : NAMED_COMMANDS) {
        if (key == name) {
            return command;
        }
    }
    return std::nullopt;
}

} // namespace klot::watch
