/*
 * Turns the player's commands and the passing of time into moves of the replay, which itself holds
 * the frame shown. Jumps and single steps use the private go_to, which drops the time owed and
 * stops play at the last frame. Normal play goes through pass instead, which adds to owed_ and
 * pays for each frame out of it.
 */
#include "backends/watch/replay_player.h"

#include <algorithm>

namespace klot::watch {

void ReplayPlayer::command(Command command) {
    touched();
    const std::uint64_t frame = replay_.frame();
    switch (command) {
    case Command::play_pause:
        playing_ = !playing_;
        owed_ = 0;
        if (playing_ && frame >= replay_.last_frame()) {
            go_to(0); // played to its end: again from the start
        }
        break;
    case Command::faster:
        speed_ = std::min(speed_ + 1, SPEEDS.size() - 1);
        break;
    case Command::slower:
        speed_ = speed_ > 0 ? speed_ - 1 : 0;
        break;
    case Command::frame_forward:
        playing_ = false;
        // May ask for one past the end; go_to holds it to the last frame.
        go_to(frame + 1);
        break;
    case Command::frame_back:
        playing_ = false;
        go_to(frame > 0 ? frame - 1 : 0);
        break;
    case Command::next_point:
        go_to(point_after(frame));
        break;
    case Command::previous_point:
        go_to(point_before(frame));
        break;
    case Command::to_start:
        go_to(0);
        break;
    case Command::to_end:
        go_to(replay_.last_frame());
        break;
    case Command::mark_from:
        marked_from_ = frame;
        // Keeps the marked part from running backwards; equal marks stay, as a part of one frame.
        if (marked_to_ && *marked_to_ < frame) {
            marked_to_.reset(); // a start after the end leaves the part running to the end
        }
        break;
    case Command::mark_to:
        marked_to_ = frame;
        if (marked_from_ && *marked_from_ > frame) {
            marked_from_.reset();
        }
        break;
    }
}

MarkedPart ReplayPlayer::marked_part() const {
    return {marked_from_.value_or(0), marked_to_.value_or(replay_.last_frame())};
}

void ReplayPlayer::seek(std::uint64_t frame) {
    touched();
    go_to(frame);
}

void ReplayPlayer::go_to(std::uint64_t frame) {
    // Time owed from before a jump would otherwise play extra frames at the new place.
    owed_ = 0;
    replay_.go_to(std::min(frame, replay_.last_frame()));
    if (replay_.frame() >= replay_.last_frame()) {
        playing_ = false;
    }
}

void ReplayPlayer::pass(double seconds) {
    since_touched_ += seconds;
    if (!playing_) {
        return;
    }
    // The limit grows with the speed: a stall of 3 seconds at 4x owes 1 second of recorded time,
    // not 12.
    owed_ = std::min(owed_ + seconds * speed(), MOST_OWED_SECONDS * speed());
    // A frame is played once at least half of it is due, so that the frames even out.
    while (owed_ >= FRAME_SECONDS / 2 && replay_.frame() < replay_.last_frame()) {
        const double took = replay_.go_to(replay_.frame() + 1);
        owed_ -= took > 0 ? took : FRAME_SECONDS;
    }
    if (replay_.frame() >= replay_.last_frame()) {
        playing_ = false;
        owed_ = 0;
    }
}

std::uint64_t ReplayPlayer::point_after(std::uint64_t frame) const {
    const auto& points = replay_.points();
    // Strictly after the frame, so a press while standing on a point moves on: with points at 100
    // and 250, 100 gives 250, and 250 gives the last frame.
    const auto next = std::upper_bound(points.begin(), points.end(), frame);
    return next != points.end() ? *next : replay_.last_frame();
}

std::uint64_t ReplayPlayer::point_before(std::uint64_t frame) const {
    const auto& points = replay_.points();
    // Strictly before it: 250 gives 100, and 100 gives 0, the start.
    const auto next = std::lower_bound(points.begin(), points.end(), frame);
    return next != points.begin() ? *std::prev(next) : 0;
}

std::string ReplayPlayer::speed_text() const {
    const double speed = SPEEDS[speed_];
    if (speed < 1) {
        // 0.25 becomes 1 / 0.25 = 4 and so "1/4x"; the cast loses nothing while the slow speeds
        // are exact halves and quarters.
        return "1/" + std::to_string(static_cast<int>(1 / speed)) + "x";
    }
    return std::to_string(static_cast<int>(speed)) + "x";
}

} // namespace klot::watch
