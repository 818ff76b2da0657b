/*
 * Takes the game from start-up to the endless rally. The start values go into the shared
 * game_state first, because the sprite builder and the paddle drawing read them there. The built
 * ball stays on screen behind the title until a key is pressed; then play_frame repeats, with
 * score_point after each miss.
 */
#include <array>
#include <cstdint>
#include <optional>

#include "game/game.h"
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

// The scores keep the 0 of GameState's initializers, and serve_ball sets the ball's speed.
void set_start_values() {
    GameState& g = game_state;
    g.ball_x = CENTRE_X;
    g.ball_y = CENTRE_Y;
    g.left_paddle_y = CENTRE_Y;
    g.right_paddle_y = CENTRE_Y;
    g.paddle_step = 50;
    g.paddle_half_height = 50;
    g.ball_radius = 10;
    g.frame_delay = START_FRAME_DELAY;
}
} // namespace

// With a half height of 50, centre 240 gives corners at rows 190 and 290.
void draw_paddle(Side side, Real centre_y, int colour) {
    const Real x0 = side == Side::left ? 0 : 638;
    const Real x1 = side == Side::left ? 1 : 639;
    services::set_first_point(x0, centre_y - game_state.paddle_half_height);
    services::set_second_point(x1, centre_y + game_state.paddle_half_height);
    services::fill_box(static_cast<std::int16_t>(colour), -1,
                       static_cast<std::int16_t>(services::BoxKind::filled));
}

void game_main() {
    services::clear_screen(-1);
    const std::array<std::optional<int>, 1> mode_option{GRAPHICS_MODE};
    services::set_screen_mode(mode_option);
    services::seed_random(static_cast<double>(services::timer_seconds()));
    set_start_values();
    build_ball_sprite();
    services::locate_cursor(TITLE_ROW, TITLE_COLUMN);
    services::print_text(TITLE);
    services::wait_for_key(0);
    services::clear_screen(-1);
    draw_paddle(Side::right, game_state.right_paddle_y, PADDLE_COLOUR);
    draw_paddle(Side::left, game_state.left_paddle_y, PADDLE_COLOUR);
    // Sets position and speed without drawing; the first play_frame without a miss stamps the
    // ball.
    serve_ball();
    for (;;) {
        if (play_frame() == FrameEnd::point_scored) {
            score_point();
        }
    }
}

} // namespace klot::game
