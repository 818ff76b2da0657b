#pragma once

#include "backends/live/gamepad_input.h"
#include "session/key_bindings.h"

namespace klot::backends {

// The controls of a pad or touch zones that play one side: 0 gives the left paddle's keys,
// 1 the right's.
inline PadControls controls_for_side(int side) {
    using session::PaddleAction;
    return side == 0 ? PadControls{session::game_key(PaddleAction::left_up),
                                   session::game_key(PaddleAction::left_down)}
                     : PadControls{session::game_key(PaddleAction::right_up),
                                   session::game_key(PaddleAction::right_down)};
}

} // namespace klot::backends
