#pragma once

#include "game/game_state.h"
#include "session/computer_player.h"

namespace klot::runtime {

// The court as the game's state has it now, read by field name as the state file reads it.
session::CourtView court_view(const game::GameState& state);

} // namespace klot::runtime
