#pragma once

#include <array>

#include "services/keyboard_and_texts.h"
#include "services/real.h"

namespace klot::game {

using services::KeyText;
using services::Real;

constexpr int BALL_IMAGE_ELEMENTS = 501;

// The game's variables, in the order the original program laid them out. Every number is
// a Real; before the routine runs every number is 0 and the text is empty.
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

// A number of the game's state by its name, for the state file, recordings' checks and
// anything else that reads the state from outside.
struct RealField {
    const char* name;
    Real GameState::*member;
};

// Every number of GameState but the ball's image, in the order the game lays them out;
// key_text stands between old_right_paddle_y and old_ball_x.
inline constexpr std::array<RealField, 18> REAL_FIELDS{{
    {"ball_x", &GameState::ball_x},
    {"ball_y", &GameState::ball_y},
    {"left_paddle_y", &GameState::left_paddle_y},
    {"right_paddle_y", &GameState::right_paddle_y},
    {"paddle_step", &GameState::paddle_step},
    {"paddle_half_height", &GameState::paddle_half_height},
    {"ball_radius", &GameState::ball_radius},
    {"frame_delay", &GameState::frame_delay},
    {"ball_dx", &GameState::ball_dx},
    {"ball_dy", &GameState::ball_dy},
    {"old_left_paddle_y", &GameState::old_left_paddle_y},
    {"old_right_paddle_y", &GameState::old_right_paddle_y},
    {"old_ball_x", &GameState::old_ball_x},
    {"old_ball_y", &GameState::old_ball_y},
    {"right_score", &GameState::right_score},
    {"left_score", &GameState::left_score},
    {"idle_limit", &GameState::idle_limit},
    {"idle_count", &GameState::idle_count},
}};
// Where key_text stands among the fields: before this one.
inline constexpr std::size_t KEY_TEXT_BEFORE = 12;
constexpr const char* KEY_TEXT_NAME = "key_text";

namespace detail {
// Stands for a value of any type in an aggregate's initializer.
struct AnyValue {
    template <typename T> operator T() const; // NOLINT(google-explicit-constructor)
};
// How many members an aggregate has: the most values it can be initialized from, one each.
template <typename T, typename... Values> constexpr std::size_t member_count() {
    if constexpr (requires { T{Values{}..., AnyValue{}}; }) {
        return member_count<T, Values..., AnyValue>();
    } else {
        return sizeof...(Values);
    }
}
} // namespace detail

// The state file and the recordings' checks read the state through REAL_FIELDS: a member
// added to GameState must be added there too (or, if it is no number, counted here).
static_assert(detail::member_count<GameState>() == REAL_FIELDS.size() + 2,
              "every member of GameState but ball_image and key_text belongs in REAL_FIELDS");

} // namespace klot::game
