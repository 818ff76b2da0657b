#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/pc_keys.h"
#include "platform/platform.h"

namespace klot::session {

enum class Paddle { left, right };

// What a player sees of the court at the start of a frame: the ball, its movement, the
// paddles, and the sizes that decide a hit.
struct CourtView {
    float ball_x = 0;
    float ball_y = 0;
    float ball_dx = 0;
    float ball_dy = 0;
    float left_paddle_y = 0;
    float right_paddle_y = 0;
    float paddle_step = 0;
    float paddle_half_height = 0;
    float ball_radius = 0;
};

constexpr int MIN_COMPUTER_LEVEL = 1;
constexpr int MAX_COMPUTER_LEVEL = 5;
constexpr int DEFAULT_COMPUTER_LEVEL = 3;

// How a level plays.
struct ComputerSkill {
    int reaction_frames;   // how late the player sees the court
    int look_ahead_frames; // how far ahead it follows the ball
    int error_pixels;      // how far off its judgement of a flight may be, either way
};
// A level from 1 to 5; one outside is taken as the nearest.
ComputerSkill computer_skill(int level);

// How long the computer lets the score stand before it serves, when it plays both paddles.
constexpr double COMPUTER_SERVE_PAUSE_SECONDS = 1.5;

// Which paddles the computer plays, how well, and how it looks at the court.
struct ComputerOptions {
    std::optional<int> left_level;  // the computer plays the left paddle at this level
    std::optional<int> right_level; // and the right one
    std::function<CourtView()> look;
    bool plays() const { return left_level || right_level; }
};

// A small generator of its own, so that the computer never draws from the game's.
class ComputerRandom {
  public:
    explicit ComputerRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // A whole number from -limit to limit.
    int spread(int limit);

  private:
    std::uint64_t state_;
};

// One paddle's player: it sees the court some frames late, predicts where the ball will
// meet its line (wall bounces included) as far ahead as its level reaches, misjudges that
// point by a seeded error, and wants the paddle there.
class PaddlePlayer {
  public:
    static constexpr std::size_t MEMORY = 64; // more frames than the slowest reaction

    // What the player keeps of the courts it saw, for a run's snapshot.
    struct Memory {
        std::array<CourtView, MEMORY> seen{};
        std::uint64_t frames = 0;
        float judged_dx = 0; // the flight the error was drawn for
        float judged_dy = 0;
        int error = 0;
        float last_x = 0; // where the ball was in the court seen before
        float last_y = 0;
        std::optional<float> arrival; // where the flight seen meets the line, once foreseen
        bool ball_coming = false;
    };

    PaddlePlayer(Paddle paddle, int level);

    // Sees this frame's court; the key it would press now, if any.
    std::optional<platform::KeyPress> want(const CourtView& now, ComputerRandom& random);
    // Whether the ball, as this player last saw it, moves toward its line.
    bool ball_coming() const { return memory_.ball_coming; }
    Paddle paddle() const { return paddle_; }
    const ComputerSkill& skill() const { return skill_; }
    const Memory& memory() const { return memory_; }
    void remember(const Memory& memory) { memory_ = memory; }

  private:
    // Where the player aims the paddle's centre, from the court as it saw it; same_flight
    // when the ball it saw moved one frame on along the flight it saw before.
    float aim(const CourtView& seen, bool same_flight);

    Paddle paddle_;
    ComputerSkill skill_;
    platform::KeyPress up_;
    platform::KeyPress down_;
    Memory memory_;
};

// The computer at the keyboard: one or two paddle players sharing the one key a frame the
// game reads, and the serve after a point when it plays both paddles.
class ComputerPlayer {
  public:
    ComputerPlayer(const ComputerOptions& options, std::uint64_t seed);

    // At the start of a frame: the one key to press, if any. Nothing while keys are still
    // queued, since the paddles it sees do not show them yet.
    std::optional<platform::KeyPress> frame_key(bool queue_empty);
    // A person pressed a key: a demo ends and the left paddle is theirs.
    void person_pressed();
    // Whether the computer serves after a point: it plays both paddles.
    bool serves() const { return left_ && right_; }
    bool plays() const { return left_ || right_; }
    static platform::KeyPress serve_key();

    // What it has seen and drawn so far, as a plain value.
    struct State {
        std::optional<PaddlePlayer> left;
        std::optional<PaddlePlayer> right;
        ComputerRandom random{0};
    };
    State state() const { return {left_, right_, random_}; }
    void restore(const State& state) {
        left_ = state.left;
        right_ = state.right;
        random_ = state.random;
    }

  private:
    std::function<CourtView()> look_;
    std::optional<PaddlePlayer> left_;
    std::optional<PaddlePlayer> right_;
    ComputerRandom random_;
};

// A seed from the time of day, to the hundredth.
std::uint64_t computer_seed(const platform::TimeOfDay& time);

} // namespace klot::session
