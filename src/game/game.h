#pragma once

#include <cstdint>

#include "game/game_state.h"
#include "platform/run_steps.h"
#include "services/keyboard_and_texts.h"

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

// Where the routine stands: before it starts, or at one of the places where it waits.
enum class Stage : std::uint8_t {
    switched_on, // nothing run yet
    title_key,   // the title shows; waiting for a key
    frame_poll,  // a frame begins with its key poll
    frame_idle,  // a frame is drawn; its idle pause lets time pass
    point_key,   // a point was scored and shown; waiting for a key
};

// The game's part of a run: its variables and where its routine stands. A plain value: a
// copy taken at a wait goes on from there as the original would.
struct Game {
    GameState state;
    Stage stage = Stage::switched_on;
};

// Runs the routine, on the machine in use, from where it stands to its next wait, and returns
// that wait; answer is the host's answer to the wait the last step returned (go_on for the
// first). Start-up, title, then the rally loop for ever: the program ends only by what
// end_program (Escape, end of redirected input, a wait answered with quit) or a run-time
// error throws.
platform::Wait step(Game& game, platform::Flow answer);
// Once a frame's idle pause is over the routine stands at the next frame's poll, with nothing
// run in between: inline, as every frame passes it.
inline platform::Wait after_idle(Game& game) {
    game.stage = Stage::frame_poll;
    return services::key_poll_wait();
}
// The step from a frame's key poll answered go_on: the frame read, moved and drawn, up to its
// idle pause or, after a point, the wait for a key. Apart from step, for the run's hot path.
platform::Wait after_poll(Game& game);
// Runs the routine from where it stands, each wait carried out by the machine's host,
// until the program ends by what end_program or a run-time error throws.
[[noreturn]] void play(Game& game);

void draw_paddle(const GameState& g, Side side, Real centre_y, int colour);
void build_ball_sprite(GameState& g);
void serve_ball(GameState& g);

enum class FrameEnd { next_frame, point_scored };
// One frame of the rally loop, its key poll and idle pause carried out by the host;
// point_scored when a paddle missed (the score already counted).
FrameEnd play_frame(GameState& g);
// The frame after its key poll up to its idle pause: the key read acted on, the ball moved
// and drawn; on point_scored nothing is drawn.
FrameEnd move_and_draw(GameState& g);
// Redraws the court after a miss and sounds the bell, up to the wait for a key.
void show_point(const GameState& g);
// show_point, the wait for a key carried out by the host, and the serve.
void score_point(GameState& g);
// The idle count of a frame, up to its pause: the wait that lets the frame's time pass.
platform::Wait idle_count(GameState& g);

// How many steps the idle count makes for an idle limit, and the count it leaves.
struct IdleCount {
    std::uint64_t steps;
    Real final_count;
};
IdleCount count_idle_steps(Real idle_limit);

} // namespace klot::game
