#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "session/computer_player.h"

namespace klot::session {

// The ways to play the start screen offers first when it was the last one taken.
enum class WayToPlay { two_players, computer, online };

// The longest host address the start screen takes and the settings file reads back.
constexpr std::size_t ADDRESS_LIMIT = 40;

// The characters of a host's name or address and its port: "host.lan:27315", "[::1]:27315".
constexpr bool address_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view{".:-_[]"}.find(c) != std::string_view::npos;
}

// What the start screen remembers between runs, beside the paddle keys.
struct RememberedChoices {
    WayToPlay way = WayToPlay::two_players;
    bool computer_left = false; // the computer plays the left paddle
    int computer_level = DEFAULT_COMPUTER_LEVEL;
    std::string join_address;  // the host's address last typed to join a match
    bool pads_swapped = false; // the first pad plays the right paddle
    friend bool operator==(const RememberedChoices&, const RememberedChoices&) = default;
};

} // namespace klot::session
