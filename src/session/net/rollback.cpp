#include "session/net/rollback.h"

#include <algorithm>

namespace klot::session::net {

namespace {

// A side that guesses and stands further ahead of the other than this many frames slows
// its frames by a part of their length.
constexpr double AHEAD_AT_MOST = 1.5;
constexpr double SLOWER_WHEN_AHEAD = 0.25;

} // namespace

void Rollback::drive(platform::Platform& host, platform::RunSteps& run, const Settle& settle_end) {
    platform::Flow flow = platform::Flow::go_on;
    platform::Wait wait = run.run_until_next_wait(flow);
    for (;;) {
        if (wait.kind == platform::WaitKind::ended) {
            // The game ended on frames that may have been played on a wrong guess.
            const bool unsettled =
                flow == platform::Flow::go_on && guesses() && host.frames() > side_->known_until();
            if (!unsettled) {
                return;
            }
            at_present();
            if (!goes_back(settle_end(), host.frames())) {
                return;
            }
            wait = go_back(run);
            continue;
        }
        if (wait.kind == platform::WaitKind::frame && guesses()) {
            keep_snapshot(host.frames(), run);
        }
        flow = host.answer(wait);
        while (guesses() && !back_to_ && !snapshots_.empty() &&
               snapshots_.front().first < side_->known_until()) {
            snapshots_.pop_front(); // its guess proved right
        }
        wait = back_to_ ? go_back(run) : run.run_until_next_wait(flow);
    }
}

void Rollback::keep_snapshot(std::uint64_t frame, platform::RunSteps& run) {
    while (!snapshots_.empty() && snapshots_.back().first >= frame) {
        snapshots_.pop_back(); // played again: the snapshot is taken afresh
    }
    if (frame >= side_->known_until()) {
        snapshots_.emplace_back(frame, run.save_point()); // it plays on a guess
    }
}

bool Rollback::goes_back(const MatchSide::Turn& turn, std::uint64_t frame) {
    if (!turn.back_to) {
        return false;
    }
    back_to_ = turn.back_to;
    present_ = again_ ? std::max(present_, frame) : frame;
    return true;
}

platform::Wait Rollback::go_back(platform::RunSteps& run) {
    const std::uint64_t frame = *back_to_;
    back_to_.reset();
    while (!snapshots_.empty() && snapshots_.front().first < frame) {
        snapshots_.pop_front(); // settled before the frame found wrong: never played again
    }
    side_->count_again(present_ - frame);
    again_ = true;
    return run.go_back(snapshots_.front().second);
}

double Rollback::slowed_by(std::uint64_t frame) const {
    return guesses() && side_->frames_ahead(frame) > AHEAD_AT_MOST ? SLOWER_WHEN_AHEAD : 0.0;
}

} // namespace klot::session::net
