#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/game_state.h"

namespace klot::runtime {

// The game's numbers under their names, in the order the game lays them out, then the
// frames played so far (key polls) and the random generator's state. Whole numbers are
// written as integers and every other number so that it reads back to the same Real.
std::string state_json(const game::GameState& state, std::uint64_t frames, std::uint32_t rng_state);

// Writes a state file's text to path, through a temporary file beside it, so that path holds
// a whole file or is left as it was. On failure, a message naming the path.
std::optional<std::string> write_state_file(const std::string& path, const std::string& text);

} // namespace klot::runtime
