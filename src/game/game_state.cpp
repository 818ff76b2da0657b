#include "game/game_state.h"

namespace klot::game {

GameState game_state;

} // namespace klot::game
