#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framebuffer.h"

namespace klot::session::net {

// What two machines compare to prove they still run the same game: the state's numbers, in
// the order of their names, and a hash of the screen's colour numbers and palette.
struct StateCheck {
    std::uint64_t frame = 0;
    std::vector<float> fields;
    std::uint64_t screen_hash = 0;
    // Bit for bit: -0 and 0, or two NaNs, are not the same state.
    friend bool operator==(const StateCheck& a, const StateCheck& b);
};

// 64-bit FNV-1a over every pixel's colour number, then the palette's levels.
std::uint64_t hash_screen(const platform::Framebuffer& screen);

// The differences between two checks of one frame, "ball_x 320 here, 321 there; the screen",
// named from names; empty when they agree.
std::string describe_difference(const StateCheck& here, const StateCheck& there,
                                const std::vector<std::string>& names);

} // namespace klot::session::net
