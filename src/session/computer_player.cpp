#include "session/computer_player.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/framebuffer.h"

namespace klot::session {

namespace {

// The court as a player sees it: the whole screen, a paddle two columns wide at either edge
// that stops 40 rows short of the top and the bottom.
constexpr float PADDLE_WIDTH = 2;
constexpr float PADDLE_MARGIN = 40;
constexpr float LEFT_LINE = PADDLE_WIDTH; // the ball's edge meets the paddle here
constexpr float RIGHT_LINE = platform::SCREEN_WIDTH - 1 - PADDLE_WIDTH;
constexpr float BOTTOM_ROW = platform::SCREEN_HEIGHT - 1;
constexpr float CENTRE_ROW = platform::SCREEN_HEIGHT / 2.0F;
constexpr float HIGHEST_PADDLE = PADDLE_MARGIN;
constexpr float LOWEST_PADDLE = platform::SCREEN_HEIGHT - PADDLE_MARGIN;
// A wall sends the ball off at a speed of 1 to 5 no one can foresee; a player expects the mean.
constexpr float EXPECTED_WALL_SPEED = 3;
// More bounces than a flight across the court can make.
constexpr int MAX_BOUNCES = 64;
constexpr int NO_LIMIT = std::numeric_limits<int>::max();

constexpr std::array<ComputerSkill, MAX_COMPUTER_LEVEL> SKILLS{{
    {50, 10, 160},
    {38, 20, 130},
    {24, 50, 90},
    {12, 120, 70},
    {3, NO_LIMIT, 53},
}};

// Frames until a ball this far away at this speed has covered the distance (at least one).
int frames_to_cover(float distance, float speed) {
    if (speed <= 0) {
        return NO_LIMIT;
    }
    // Far below NO_LIMIT: a float holds every whole number up to 2^24 exactly.
    constexpr float MOST_FRAMES = 1 << 24;
    return static_cast<int>(std::clamp(std::ceil(distance / speed), 1.0F, MOST_FRAMES));
}

struct Flight {
    float x;
    float y;
    float dx;
    float dy;
};

struct Prediction {
    float row;
    bool at_line; // the row where the ball meets the line, not one on its way there
};

// The ball's row where it meets line_x, or where it is after `frames` frames if that comes
// first; walls clamp the row and send the ball back at the expected speed.
Prediction predict(Flight f, float line_x, float radius, int frames) {
    const float top = radius;
    const float bottom = BOTTOM_ROW - radius;
    const bool toward_line = (line_x - f.x) * f.dx > 0;
    for (int bounce = 0; bounce < MAX_BOUNCES; ++bounce) {
        const int to_line =
            toward_line ? frames_to_cover(std::fabs(line_x - f.x), std::fabs(f.dx)) : NO_LIMIT;
        const int to_wall = f.dy < 0   ? frames_to_cover(f.y - top, -f.dy)
                            : f.dy > 0 ? frames_to_cover(bottom - f.y, f.dy)
                                       : NO_LIMIT;
        if (to_line <= to_wall && to_line <= frames) {
            return {std::clamp(f.y + static_cast<float>(to_line) * f.dy, top, bottom), true};
        }
        if (frames < to_wall) {
            return {f.y + static_cast<float>(frames) * f.dy, false};
        }
        f.x += static_cast<float>(to_wall) * f.dx;
        f.y = f.dy < 0 ? top : bottom;
        f.dy = f.dy < 0 ? EXPECTED_WALL_SPEED : -EXPECTED_WALL_SPEED;
        frames -= to_wall;
    }
    return {f.y, false};
}

platform::KeyPress key_named(const char* name) {
    return *platform::key_from_name(name);
}

} // namespace

std::uint64_t ComputerRandom::next() {
    // splitmix64: every seed gives a full-period, well-mixed sequence.
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int ComputerRandom::spread(int limit) {
    if (limit <= 0) {
        return 0;
    }
    const std::uint64_t width = 2 * static_cast<std::uint64_t>(limit) + 1;
    return static_cast<int>(next() % width) - limit;
}

ComputerSkill computer_skill(int level) {
    const int index = std::clamp(level, MIN_COMPUTER_LEVEL, MAX_COMPUTER_LEVEL) - 1;
    return SKILLS[static_cast<std::size_t>(index)];
}

PaddlePlayer::PaddlePlayer(Paddle paddle, int level)
    : paddle_(paddle), skill_(computer_skill(level)),
      up_(key_named(paddle == Paddle::left ? "a" : "up")),
      down_(key_named(paddle == Paddle::left ? "z" : "down")) {
    static_assert(SKILLS.front().reaction_frames < static_cast<int>(MEMORY));
}

float PaddlePlayer::aim(const CourtView& seen, bool same_flight) {
    if (!memory_.ball_coming) {
        return CENTRE_ROW + static_cast<float>(memory_.error);
    }
    // Further along the same straight flight, the ball meets the line where it did before.
    if (!same_flight || !memory_.arrival) {
        const float line =
            paddle_ == Paddle::left ? LEFT_LINE + seen.ball_radius : RIGHT_LINE - seen.ball_radius;
        const Flight flight{seen.ball_x, seen.ball_y, seen.ball_dx, seen.ball_dy};
        const Prediction prediction =
            predict(flight, line, seen.ball_radius, skill_.look_ahead_frames);
        if (!prediction.at_line) {
            memory_.arrival.reset();
            return prediction.row + static_cast<float>(memory_.error);
        }
        memory_.arrival = prediction.row;
    }
    return *memory_.arrival + static_cast<float>(memory_.error);
}

std::optional<platform::KeyPress> PaddlePlayer::want(const CourtView& now, ComputerRandom& random) {
    memory_.seen[memory_.frames % MEMORY] = now;
    const std::uint64_t late =
        std::min(memory_.frames, static_cast<std::uint64_t>(skill_.reaction_frames));
    const CourtView& seen = memory_.seen[(memory_.frames - late) % MEMORY];
    ++memory_.frames;
    const bool same_flight = seen.ball_dx == memory_.judged_dx && seen.ball_dy == memory_.judged_dy;
    const bool one_frame_on = seen.ball_x == memory_.last_x + seen.ball_dx &&
                              seen.ball_y == memory_.last_y + seen.ball_dy;
    memory_.last_x = seen.ball_x;
    memory_.last_y = seen.ball_y;
    if (!same_flight) {
        memory_.judged_dx = seen.ball_dx;
        memory_.judged_dy = seen.ball_dy;
        memory_.error = random.spread(skill_.error_pixels);
    }
    memory_.ball_coming = paddle_ == Paddle::left ? seen.ball_dx < 0 : seen.ball_dx > 0;
    const float target = aim(seen, same_flight && one_frame_on);
    // After a point the paddle may stand past its limit until the next frame clamps it.
    const float paddle =
        std::clamp(paddle_ == Paddle::left ? now.left_paddle_y : now.right_paddle_y, HIGHEST_PADDLE,
                   LOWEST_PADDLE);
    const float step = now.paddle_step;
    if (step <= 0) {
        return std::nullopt;
    }
    if (target < paddle - step / 2 && paddle - step >= HIGHEST_PADDLE) {
        return up_;
    }
    if (target > paddle + step / 2 && paddle + step <= LOWEST_PADDLE) {
        return down_;
    }
    return std::nullopt;
}

ComputerPlayer::ComputerPlayer(const ComputerOptions& options, std::uint64_t seed)
    : look_(options.look), random_(seed) {
    if (options.left_level) {
        left_.emplace(Paddle::left, *options.left_level);
    }
    if (options.right_level) {
        right_.emplace(Paddle::right, *options.right_level);
    }
}

std::optional<platform::KeyPress> ComputerPlayer::frame_key(bool queue_empty) {
    if (!plays() || !look_) {
        return std::nullopt;
    }
    const CourtView now = look_();
    // Both players look every frame, pressing or not, so their late view stays in step.
    const auto left = left_ ? left_->want(now, random_) : std::nullopt;
    const auto right = right_ ? right_->want(now, random_) : std::nullopt;
    if (!queue_empty) {
        return std::nullopt;
    }
    // The paddle the ball is coming to has the keyboard first.
    if (right && (!left || right_->ball_coming())) {
        return right;
    }
    return left;
}

void ComputerPlayer::person_pressed() {
    if (serves()) {
        left_.reset();
    }
}

platform::KeyPress ComputerPlayer::serve_key() {
    static const platform::KeyPress SPACE = key_named("space");
    return SPACE;
}

std::uint64_t computer_seed(const platform::TimeOfDay& time) {
    const auto hundredths =
        ((static_cast<std::uint64_t>(time.hours) * 60 + static_cast<std::uint64_t>(time.minutes)) *
             60 +
         static_cast<std::uint64_t>(time.seconds)) *
            100 +
        static_cast<std::uint64_t>(time.hundredths);
    return hundredths;
}

} // namespace klot::session
