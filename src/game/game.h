#pragma once

#include <cstdint>

#include "game/game_state.h"

namespace klot::game {

enum class Side { left, right };

// The screen centre: where the ball is built and served, and where both paddles start.
constexpr Real CENTRE_X = 320;
constexpr Real CENTRE_Y = 240;
constexpr int PADDLE_COLOUR = 1;
// The frame delay at the start, and what + takes off it and - adds. At 0 and below a frame
// idles no longer, so five presses of + reach the fastest speed; the game counts on past it.
constexpr Real START_FRAME_DELAY = 5000;
constexpr Real SPEED_KEY_STEP = 1000;
constexpr int ERASE_COLOUR = 0;

// The game: start-up, title, then the rally loop for ever. Never returns: the program ends by
// what end_program (Escape, end of redirected input) or a run-time error throws.
[[noreturn]] void game_main();

void draw_paddle(Side side, Real centre_y, int colour);
void build_ball_sprite();
void serve_ball();

enum class FrameEnd { next_frame, point_scored };
// One frame of the rally loop; point_scored when a paddle missed (the score already counted).
FrameEnd play_frame();
// Redraws the court after a miss, sounds the bell, waits for a key, serves.
void score_point();
void idle_pause();

// How many steps the idle count makes for an idle limit, and the count it leaves.
struct IdleCount {
    std::uint64_t steps;
    Real final_count;
};
IdleCount count_idle_steps(Real idle_limit);

} // namespace klot::game
