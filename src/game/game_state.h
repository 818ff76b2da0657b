#pragma once

#include <array>

#include "services/keyboard_and_texts.h"
#include "services/real.h"

namespace klot::game {

using services::KeyText;
using services::Real;

constexpr int BALL_IMAGE_ELEMENTS = 501;

// The game's variables, in the order the original program laid them out. Every number is
// a Real; before game_main runs every number is 0 and the text is empty.
struct GameState {
    std::array<Real, BALL_IMAGE_ELEMENTS> ball_image{}; // an ImageBlock, never read as numbers
    Real ball_x = 0;
    Real ball_y = 0;
    Real left_paddle_y = 0;
    Real right_paddle_y = 0;
    Real paddle_step = 0;
    Real paddle_half_height = 0;
    Real ball_radius = 0;
    Real frame_delay = 0;
    Real ball_dx = 0;
    Real ball_dy = 0;
    Real old_left_paddle_y = 0;
    Real old_right_paddle_y = 0;
    KeyText key_text;
    Real old_ball_x = 0;
    Real old_ball_y = 0;
    Real right_score = 0;
    Real left_score = 0;
    Real idle_limit = 0;
    Real idle_count = 0;
};

// The one set of global variables the game routine works on.
extern GameState game_state;

} // namespace klot::game
