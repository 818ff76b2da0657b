#include "game/game.h"
#include "services/circles_and_fill.h"
#include "services/image_blocks.h"
#include "services/screen_and_boxes.h"

namespace klot::game {

namespace {
constexpr std::int16_t WHITE = 15;
constexpr std::int16_t RED = 4;
constexpr std::int16_t BLACK = 0;

// Angles in radians; a negative one also draws the radius line at that end of the arc.
constexpr Real LEFT_WITH_LINE = -3.14f;
constexpr Real RIGHT_WITH_LINE = -0.0001f;
constexpr Real LEFT_END = 3.14f;
constexpr Real RIGHT_END = 0;
constexpr Real LENS_ASPECT = 0.3f;
constexpr Real BUTTON_RADIUS = 2;

// One half of the disc: the arc with both radius lines, then the fill inside it.
void half_disc(Real x, Real y, Real r, Real start, Real end, std::int16_t colour,
               Real seed_offset) {
    services::set_first_point(x, y);
    services::set_arc_start(start);
    services::set_arc_end(end);
    services::draw_circle(r, colour);
    services::set_first_point(x, y + seed_offset);
    services::flood_fill(colour, colour);
}
} // namespace

void build_ball_sprite(GameState& g) {
    const Real x = g.ball_x;
    const Real y = g.ball_y;
    const Real r = g.ball_radius;
    // The lower half white, then the upper half red, whose diameter overwrites the white one.
    half_disc(x, y, r, LEFT_WITH_LINE, RIGHT_WITH_LINE, WHITE, Real{1});
    half_disc(x, y, r, RIGHT_WITH_LINE, LEFT_WITH_LINE, RED, Real{-1});
    // The lens: a flat red half ellipse hung from one row above the diameter, filled below it.
    services::set_first_point(x, y + Real{-1});
    services::set_arc_start(LEFT_END);
    services::set_arc_end(RIGHT_END);
    services::set_aspect(LENS_ASPECT);
    services::draw_circle(r, RED);
    services::set_first_point(x, y + Real{1});
    services::flood_fill(RED, RED);
    // The button: a black ring over the bottom of the lens, white inside.
    services::set_first_point(x, y + Real{3});
    services::draw_circle(BUTTON_RADIUS, BLACK);
    services::set_first_point(x, y + Real{3});
    services::flood_fill(WHITE, BLACK);
    services::set_first_point(x - r, y - r);
    services::set_second_point(x + r, y + r);
    services::capture_image(g.ball_image);
}

} // namespace klot::game
