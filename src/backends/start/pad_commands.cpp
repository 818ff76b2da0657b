#include "backends/start/pad_commands.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace klot::start {

namespace {

// The names of the presses a pad makes, with the command each is.
constexpr std::array<std::pair<std::string_view, Command>, 6> PAD_COMMANDS{{
    {"a", Command::up},
    {"up", Command::up},
    {"z", Command::down},
    {"down", Command::down},
    {"space", Command::choose},
    {"escape", Command::back},
}};

} // namespace

std::optional<Command> command_of_pad(const platform::KeyPress& press) {
    const std::string name = platform::name_of(press);
    for (const auto& [pad_name, command] : PAD_COMMANDS) {
        if (pad_name == name) {
            return command;
        }
    }
    return std::nullopt;
}

} // namespace klot::start
