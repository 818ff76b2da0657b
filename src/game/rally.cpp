#include <cstdint>
#include <string_view>

#include "game/game.h"
#include "services/image_blocks.h"
#include "services/keyboard_and_texts.h"
#include "services/machine.h"
#include "services/random_and_timer.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"
#include "services/tone_pause_end.h"

namespace klot::game {

namespace {
constexpr Real LEFT_LINE = 2;     // the first column right of the left paddle
constexpr Real RIGHT_LINE = 637;  // the last column left of the right paddle
constexpr Real BOTTOM_EDGE = 479; // the lowest row of the screen
constexpr Real HIGHEST_PADDLE = 40;
constexpr Real LOWEST_PADDLE = 440;
constexpr int SCORE_ROW = 1;
constexpr int LEFT_SCORE_COLUMN = 5;
constexpr int RIGHT_SCORE_COLUMN = 72;
constexpr int ESCAPE = 27;
// A Real count stalls at 2^24, where adding 1 no longer changes it.
constexpr Real COUNT_STALL = 16777216.0f;

// floor(random_unit * n): the product is exact in double and reaches floor_value unrounded.
Real random_whole_below(double n) {
    const double product = static_cast<double>(services::random_unit()) * n;
    return static_cast<Real>(services::floor_value(product));
}

// A speed of 1 to 5 away from a wall or a paddle.
Real bounce_speed() {
    return random_whole_below(5) + Real{1};
}

bool key_is(const GameState& g, std::string_view text) {
    return services::compare_text(g.key_text, text) == services::Order::equal;
}

// The key table, in its order: the first equal text acts, the later texts are not even built.
void act_on_key(GameState& g) {
    if (key_is(g, "+")) {
        g.frame_delay = g.frame_delay + -SPEED_KEY_STEP;
    } else if (key_is(g, "-")) {
        g.frame_delay = g.frame_delay + SPEED_KEY_STEP;
    } else if (key_is(g, "a")) {
        g.left_paddle_y = g.left_paddle_y - g.paddle_step;
    } else if (key_is(g, "z")) {
        g.left_paddle_y = g.left_paddle_y + g.paddle_step;
    } else if (key_is(g, services::concat_text(services::char_text(0), "H"))) {
        g.right_paddle_y = g.right_paddle_y - g.paddle_step;
    } else if (key_is(g, services::concat_text(services::char_text(0), "P"))) {
        g.right_paddle_y = g.right_paddle_y + g.paddle_step;
    } else if (key_is(g, services::char_text(ESCAPE))) {
        services::end_program();
    }
}

void bounce_off_walls(GameState& g) {
    const Real r = g.ball_radius;
    if (g.ball_y <= r) {
        g.ball_y = r;
        g.ball_dy = bounce_speed();
    }
    if (BOTTOM_EDGE - r <= g.ball_y) {
        g.ball_y = BOTTOM_EDGE - r;
        g.ball_dy = -bounce_speed();
    }
}

// The paddle's position after this frame's key, not yet clamped, is the one that counts.
bool paddle_reaches_ball(const GameState& g, Real paddle_y) {
    const Real h = g.paddle_half_height;
    const Real r = g.ball_radius;
    return paddle_y - h - r <= g.ball_y && g.ball_y <= paddle_y + h + r;
}

// Puts a ball that reached the left line on it; true when the left paddle missed it.
bool lost_at_left_line(GameState& g) {
    const Real line = LEFT_LINE + g.ball_radius;
    if (line < g.ball_x) {
        return false;
    }
    g.ball_x = line;
    if (!paddle_reaches_ball(g, g.left_paddle_y)) {
        return true;
    }
    g.ball_dx = bounce_speed();
    return false;
}

bool lost_at_right_line(GameState& g) {
    const Real line = RIGHT_LINE - g.ball_radius;
    if (g.ball_x < line) {
        return false;
    }
    g.ball_x = line;
    if (!paddle_reaches_ball(g, g.right_paddle_y)) {
        return true;
    }
    g.ball_dx = -bounce_speed();
    return false;
}

void clamp_paddle(Real& paddle_y) {
    if (paddle_y <= HIGHEST_PADDLE) {
        paddle_y = HIGHEST_PADDLE;
    }
    if (paddle_y >= LOWEST_PADDLE) {
        paddle_y = LOWEST_PADDLE;
    }
}

void print_scores(const GameState& g) {
    services::locate_cursor(SCORE_ROW, LEFT_SCORE_COLUMN);
    services::print_number(g.left_score);
    services::locate_cursor(SCORE_ROW, RIGHT_SCORE_COLUMN);
    services::print_number(g.right_score);
}

// Erases the old square with a black box and stamps the sprite, black corners and all.
void redraw_ball(const GameState& g) {
    const Real r = g.ball_radius;
    services::set_first_point(g.old_ball_x - r, g.old_ball_y - r);
    services::set_second_point(g.old_ball_x + r, g.old_ball_y + r);
    services::fill_box(ERASE_COLOUR, -1, static_cast<std::int16_t>(services::BoxKind::filled));
    services::set_first_point(g.ball_x - r, g.ball_y - r);
    services::put_image(g.ball_image, services::PutAction::put_replace);
}

void redraw_paddle_if_moved(const GameState& g, Side side, Real old_y, Real new_y) {
    if (new_y != old_y) {
        draw_paddle(g, side, old_y, ERASE_COLOUR);
        draw_paddle(g, side, new_y, PADDLE_COLOUR);
    }
}
} // namespace

void serve_ball(GameState& g) {
    g.ball_x = CENTRE_X;
    g.ball_y = CENTRE_Y;
    g.ball_dx = random_whole_below(3) + Real{1};
    g.ball_dy = random_whole_below(3) + Real{1};
    if (random_whole_below(2) == Real{1}) {
        g.ball_dx = -g.ball_dx;
    }
    if (random_whole_below(2) == Real{1}) {
        g.ball_dy = -g.ball_dy;
    }
}

FrameEnd play_frame(GameState& g) {
    services::copy_text(services::poll_key(), g.key_text);
    const FrameEnd end = move_and_draw(g);
    if (end == FrameEnd::next_frame) {
        services::carry_out(idle_count(g));
    }
    return end;
}

platform::Wait after_poll(Game& game) {
    GameState& g = game.state;
    services::copy_text(services::read_polled_key(), g.key_text);
    if (move_and_draw(g) == FrameEnd::point_scored) {
        show_point(g);
        game.stage = Stage::point_key;
        return services::key_wait(0);
    }
    game.stage = Stage::frame_idle;
    return idle_count(g);
}

FrameEnd move_and_draw(GameState& g) {
    g.old_left_paddle_y = g.left_paddle_y;
    g.old_right_paddle_y = g.right_paddle_y;
    act_on_key(g);
    g.old_ball_x = g.ball_x;
    g.old_ball_y = g.ball_y;
    g.ball_x = g.ball_x + g.ball_dx;
    g.ball_y = g.ball_y + g.ball_dy;
    bounce_off_walls(g);
    if (lost_at_left_line(g)) {
        g.right_score = g.right_score + Real{1};
        return FrameEnd::point_scored;
    }
    if (lost_at_right_line(g)) {
        g.left_score = g.left_score + Real{1};
        return FrameEnd::point_scored;
    }
    clamp_paddle(g.left_paddle_y);
    clamp_paddle(g.right_paddle_y);
    print_scores(g);
    redraw_ball(g);
    redraw_paddle_if_moved(g, Side::left, g.old_left_paddle_y, g.left_paddle_y);
    redraw_paddle_if_moved(g, Side::right, g.old_right_paddle_y, g.right_paddle_y);
    return FrameEnd::next_frame;
}

void show_point(const GameState& g) {
    services::clear_screen(-1);
    // Where this frame's key left the paddles: the clamp was skipped, the next frame does it.
    draw_paddle(g, Side::right, g.right_paddle_y, PADDLE_COLOUR);
    draw_paddle(g, Side::left, g.left_paddle_y, PADDLE_COLOUR);
    print_scores(g);
    services::beep();
}

void score_point(GameState& g) {
    show_point(g);
    services::wait_for_key(0);
    serve_ball(g);
}

platform::Wait idle_count(GameState& g) {
    g.idle_limit = g.frame_delay;
    const IdleCount count = count_idle_steps(g.idle_limit);
    g.idle_count = count.final_count;
    return services::idle_wait(count.steps);
}

// A stalled count stops at the first step that leaves it unchanged: 2^24, after 2^24 + 1 steps.
IdleCount count_idle_steps(Real idle_limit) {
    if (!(Real{0} <= idle_limit)) {
        return {0, 0}; // negative (or not a number): the first test already fails
    }
    if (idle_limit >= COUNT_STALL) {
        return {static_cast<std::uint64_t>(COUNT_STALL) + 1, COUNT_STALL};
    }
    // Truncation is the floor here, as the limit is not negative; below 2^24 it fits any int.
    const auto steps = static_cast<std::uint64_t>(static_cast<std::int32_t>(idle_limit)) + 1;
    return {steps, static_cast<Real>(steps)};
}

} // namespace klot::game
