#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "session/net/match_side.h"

namespace klot::session::net {

// What a side that guesses keeps of its run, whatever shows it: a snapshot of each frame
// played on a guess, and the way back to the first one a guess proved wrong for, from which
// the run plays on to the present again before anything is shown.
class Rollback {
  public:
    // The match this side plays; until then, and in a match that does not guess, the run
    // is driven as any other.
    void attach(MatchSide& side) { side_ = &side; }
    bool guesses() const { return side_ != nullptr && side_->guesses(); }

    // Waits for the other side's keys of every frame before the host's present.
    using Settle = std::function<MatchSide::Turn()>;
    // Drives the run on its host from its first step until it ends. A run that ends itself
    // (Escape read) ends only once settle_end found its frames guessed right; else it goes
    // back and plays on.
    void drive(platform::Platform& host, platform::RunSteps& run, const Settle& settle_end);
    // Whether the frame begun is played again after a wrong guess, not for the first time.
    bool again_at(std::uint64_t frame) {
        again_ = again_ && frame < present_;
        return again_;
    }
    // The frames played now are played again: shown and heard once already, or never.
    bool again() const { return again_; }
    // A pause is played at the present, whatever came before it.
    void at_present() { again_ = false; }
    // True when the turn found a guess wrong at this frame: the run goes back before the
    // frame is taken, and plays on to it again.
    bool goes_back(const MatchSide::Turn& turn, std::uint64_t frame);
    // The part of a frame's length by which a side ahead of the other at the wall clock
    // slows it, until the two are level; 0 for a side that is not ahead.
    double slowed_by(std::uint64_t frame) const;

  private:
    void keep_snapshot(std::uint64_t frame, platform::RunSteps& run);
    platform::Wait go_back(platform::RunSteps& run);

    MatchSide* side_ = nullptr;
    std::deque<std::pair<std::uint64_t, std::any>> snapshots_; // frames that may be played again
    bool again_ = false;
    std::uint64_t present_ = 0; // the frame at which they are played for the first time again
    std::optional<std::uint64_t> back_to_; // a wrong guess found: play again from there
};

} // namespace klot::session::net
