/*
 * Runs the game's routine as a chain of steps, each going from one wait to the next. step() does
 * the work due at the current stage, notes the stage it stops at and returns the wait for its
 * caller to carry out, as play() does in a loop. Where the routine stands is kept in Game and not
 * on the stack, so it can be taken up again from a copy.
 */
#include <array>
#include <cstdint>
#include <optional>

#include "game/game.h"
#include "services/keyboard_and_texts.h"
#include "services/random_and_timer.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"
#include "services/tone_pause_end.h"

namespace klot::game {

namespace {
constexpr int GRAPHICS_MODE = 12;
constexpr int TITLE_ROW = 11;
constexpr int TITLE_COLUMN = 33;
constexpr const char* TITLE = "Z U B I - K L O T";

void set_start_values(GameState& g) {
    g.ball_x = CENTRE_X;
    g.ball_y = CENTRE_Y;
    g.left_paddle_y = CENTRE_Y;
    g.right_paddle_y = CENTRE_Y;
    g.paddle_step = 50;
    g.paddle_half_height = 50;
    g.ball_radius = 10;
    g.frame_delay = START_FRAME_DELAY;
}

// Start-up: the screen, the generator seeded from the clock, the ball built, the title.
void show_title(GameState& g) {
    services::clear_screen(-1);
    const std::array<std::optional<int>, 1> mode_option{GRAPHICS_MODE};
    services::set_screen_mode(mode_option);
    services::seed_random(static_cast<double>(services::timer_seconds()));
    // Must come before the sprite is built, which is drawn at ball_x and ball_y with ball_radius.
    set_start_values(g);
    build_ball_sprite(g);
    services::locate_cursor(TITLE_ROW, TITLE_COLUMN);
    services::print_text(TITLE);
}

// The court after the title: both paddles, and the first serve.
void open_court(GameState& g) {
    services::clear_screen(-1);
    // Both paddles are drawn here because a frame redraws a paddle only when it has moved.
    draw_paddle(g, Side::right, g.right_paddle_y, PADDLE_COLOUR);
    draw_paddle(g, Side::left, g.left_paddle_y, PADDLE_COLOUR);
    serve_ball(g);
}

platform::Wait wait_at(Game& game, Stage stage, const platform::Wait& wait) {
    game.stage = stage;
    return wait;
}
} // namespace

// Two columns wide at the screen's edge. A centre of 240 with a half height of 50 fills rows 190
// to 290.
void draw_paddle(const GameState& g, Side side, Real centre_y, int colour) {
    const Real x0 = side == Side::left ? 0 : 638;
    const Real x1 = side == Side::left ? 1 : 639;
    services::set_first_point(x0, centre_y - g.paddle_half_height);
    services::set_second_point(x1, centre_y + g.paddle_half_height);
    services::fill_box(static_cast<std::int16_t>(colour), -1,
                       static_cast<std::int16_t>(services::BoxKind::filled));
}

platform::Wait step(Game& game, platform::Flow answer) {
    GameState& g = game.state;
    services::end_if_quit(answer); // the first step takes go_on
    switch (game.stage) {
    case Stage::switched_on:
        show_title(g);
        return wait_at(game, Stage::title_key, services::key_wait(0));
    case Stage::title_key:
        open_court(g);
        break;
    case Stage::frame_poll:
        return after_poll(game);
    case Stage::frame_idle:
        return after_idle(game);
    // Only the serve is left to do: show_point() drew the court before the wait.
    case Stage::point_key:
        serve_ball(g);
        break;
    }
    return wait_at(game, Stage::frame_poll, services::key_poll_wait());
}

void play(Game& game) {
    for (;;) {
        services::carry_out(step(game, platform::Flow::go_on)); // a quit ends the program here
    }
}

} // namespace klot::game
