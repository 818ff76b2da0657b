#pragma once
// The player for a recording, for the window and the page alike: play and pause, the speed,
// a frame at a time, the points, seeking; a host feeds it commands and the time that passes
// and shows the replay's picture with the timeline drawn over it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "backends/watch/replay.h"

namespace klot::watch {

// The speeds a press of faster or slower steps through, times the recorded game's own pace.
constexpr std::array<double, 7> SPEEDS{0.25, 0.5, 1, 2, 4, 8, 16};
constexpr std::size_t NORMAL_SPEED = 2;
// How long the timeline stays over the picture after the player's last command while playing.
constexpr double TIMELINE_SHOWN_SECONDS = 2.0;
// A frame that gives no machine time of its own counts as the start speed's.
constexpr double FRAME_SECONDS = 1.0 / 60;
// Play does not catch up on more than this much time at once (a window dragged, a stall).
constexpr double MOST_OWED_SECONDS = 0.25;

enum class Command {
    play_pause,
    faster,
    slower,
    frame_forward,
    frame_back,
    next_point,
    previous_point,
    to_start,
    to_end,
    mark_from, // the part to export starts at the frame shown
    mark_to,   // and ends there
};

// The frames of the part to export, both shown.
struct MarkedPart {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

class ReplayPlayer {
  public:
    explicit ReplayPlayer(Replay& replay) : replay_(replay) {}

    void command(Command command);
    // Stands at the frame, playing on from there if it played.
    void seek(std::uint64_t frame);
    // Wall-clock time passed: while it plays, the frames of that much recorded time at its
    // speed; it stops at the last frame.
    void pass(double seconds);
    // The player moved the mouse or the like: the timeline shows for a while.
    void touched() { since_touched_ = 0; }

    bool playing() const { return playing_; }
    double speed() const { return SPEEDS[speed_]; }
    std::uint64_t frame() const { return replay_.frame(); }
    const Replay& replay() const { return replay_; }
    // Whether the timeline is over the picture: while paused, and for a while after a command.
    bool timeline_shown() const { return !playing_ || since_touched_ < TIMELINE_SHOWN_SECONDS; }
    std::optional<std::uint64_t> marked_from() const { return marked_from_; }
    std::optional<std::uint64_t> marked_to() const { return marked_to_; }
    // The part marked: the whole recording, or from a mark to its end, or up to a mark.
    MarkedPart marked_part() const;
    // "1/4x", "2x".
    std::string speed_text() const;

  private:
    void go_to(std::uint64_t frame);
    std::uint64_t point_after(std::uint64_t frame) const;
    std::uint64_t point_before(std::uint64_t frame) const;

    Replay& replay_;
    bool playing_ = false;
    std::size_t speed_ = NORMAL_SPEED;
    double owed_ = 0; // recorded time due to be played, in machine seconds
    double since_touched_ = TIMELINE_SHOWN_SECONDS;
    std::optional<std::uint64_t> marked_from_;
    std::optional<std::uint64_t> marked_to_;
};

} // namespace klot::watch
