#pragma once

#include <cstdint>
#include <vector>

#include "game/game_state.h"
#include "session/check.h"

namespace klot::runtime {

// Every field of the state under its name, in the order the game lays them out, for the
// check lines of recordings and for comparing two machines.
std::vector<session::CheckField> check_fields(const game::GameState& state);

// A number that changes whenever either side scores.
std::uint64_t points_scored(const game::GameState& state);

} // namespace klot::runtime
