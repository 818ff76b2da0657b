#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/check.h"

namespace klot::session::net {

// A recording's check of one frame as it goes over the wire: the fields' values in the order
// of their names (both sides run the same build, so the names stay home) and the screen hash.
struct StateCheck {
    std::uint64_t frame = 0;
    std::vector<std::string> values;
    std::uint64_t screen_hash = 0;
    friend bool operator==(const StateCheck&, const StateCheck&) = default;
};

StateCheck wire_check(const Check& check);
// 64 bits that differ between two checks of a frame with any difference, so that the check
// itself crosses the wire only then.
std::uint64_t check_digest(const StateCheck& check);
std::vector<std::string> field_names(const Check& check);

// The differences between two checks of one frame, "ball_x 320 here, 321 there; the screen",
// named from names; empty when they agree.
std::string describe_difference(const StateCheck& here, const StateCheck& there,
                                const std::vector<std::string>& names);

} // namespace klot::session::net
