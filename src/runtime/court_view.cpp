/*
 * Copies nine numbers of the game's state into a CourtView. The table pairs each view member with
 * the state member of the same name, found in REAL_FIELDS while compiling. A call to court_view()
 * therefore searches no names; it only walks the finished table.
 */
#include "runtime/court_view.h"

#include <array>
#include <string_view>

#include "game/game_state.h"

namespace klot::runtime {

namespace {

// The null member pointer for an unknown name is what every_field_found() looks for.
constexpr game::Real game::GameState::*field(std::string_view name) {
    for (const game::RealField& entry : game::REAL_FIELDS) {
        if (name == entry.name) {
            return entry.member;
        }
    }
    return nullptr;
}

struct ViewField {
    float session::CourtView::*view;
    game::Real game::GameState::*state;
};

constexpr std::array<ViewField, 9> VIEW_FIELDS{{
    {&session::CourtView::ball_x, field("ball_x")},
    {&session::CourtView::ball_y, field("ball_y")},
    {&session::CourtView::ball_dx, field("ball_dx")},
    {&session::CourtView::ball_dy, field("ball_dy")},
    {&session::CourtView::left_paddle_y, field("left_paddle_y")},
    {&session::CourtView::right_paddle_y, field("right_paddle_y")},
    {&session::CourtView::paddle_step, field("paddle_step")},
    {&session::CourtView::paddle_half_height, field("paddle_half_height")},
    {&session::CourtView::ball_radius, field("ball_radius")},
}};

// A name the state does not have fails the build, not the run.
constexpr bool every_field_found() {
    for (const ViewField& entry : VIEW_FIELDS) {
        if (entry.state == nullptr) {
            return false;
        }
    }
    return true;
}
static_assert(every_field_found());

} // namespace

session::CourtView court_view(const game::GameState& state) {
    session::CourtView view;
    for (const ViewField& entry : VIEW_FIELDS) {
        // Following a null member pointer would be undefined behaviour; the static_assert above
        // rules that out for the whole table.
        view.*entry.view = state.*entry.state;
    }
    return view;
}

} // namespace klot::runtime
