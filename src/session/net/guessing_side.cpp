// The part of a match side that guesses the other side's keys and plays frames again.
#include <algorithm>

#include "session/net/match_side.h"

namespace klot::session::net {

// Ends the match for this side. When the stop is a plain giving up, the caller gets a Turn that
// ends; otherwise stop must not return, since no Turn follows it.
MatchSide::Turn MatchSide::halt(Session& session, const MatchStop& stopped) {
    // What this side played on its guesses goes in too, so that its recording replays to the
    // state it stopped in; the other side's keys there are recorded as the none guessed.
    session.hold_lines_from(std::nullopt);
    if (stopped.given_up) {
        return {true, std::nullopt};
    }
    stop(stopped);
}

// Takes in every input of the other side that has arrived and returns the earliest frame below
// this one that was played on a wrong guess, or nothing if all guesses held. A check travels lead
// frames after the frame it describes: with a lead of 5, the input of frame 13 carries the check
// of frame 8.
std::optional<std::uint64_t> MatchSide::take_news(std::uint64_t frame) {
    const auto lead = static_cast<std::uint64_t>(lockstep_.lead());
    std::optional<std::uint64_t> wrong;
    while (std::optional<FrameInput> input = lockstep_.next_known()) {
        if (input->check) {
            their_checks_[input->frame - lead] = *input->check;
        }
        // Each frame before this one was played on the guess: no key, no end.
        const bool guessed_wrong = !input->keys.empty() || input->end;
        // Only the first wrong frame counts, as playing again from there covers the later ones.
        // Frames not yet played need no correction.
        if (input->frame < frame && guessed_wrong && !wrong) {
            wrong = input->frame;
        }
        known_until_ = input->frame + 1;
        theirs_.push_back(std::move(*input));
    }
    for (const FrameInput& late : lockstep_.late_digests()) {
        their_checks_[late.frame - lead] = *late.check;
    }
    return wrong;
}

// Waits until the other side's inputs are known for all frames below until, then takes them in.
// The result may name a frame to go back to, so callers have to look at back_to as well as ends.
MatchSide::Turn MatchSide::wait_known(Session& session, std::uint64_t until, std::uint64_t frame,
                                      bool in_play, const Waiting& waiting) {
    if (lockstep_.known_until() < until) {
        const std::uint64_t settled = std::min(known_until_, frame);
        if (auto stopped = lockstep_.wait_known(until, frame, settled, in_play,
                                                keep_waiting(session, waiting, Clock::now()))) {
            return halt(session, *stopped);
        }
    }
    return {false, take_news(frame)};
}

// Positive when this side is in front. With inputs known below 105, a delay of 3 and a round trip
// of two frames, the other side is at 105 - 1 - 3 + 1 = 102, so frame 104 is 2 ahead.
double MatchSide::frames_ahead(std::uint64_t frame) const {
    // The other side sent its latest input a delay ahead of its present, half a round trip
    // ago.
    const double frame_us = static_cast<double>(lockstep_.stall_after.count());
    const double half_trip = static_cast<double>(lockstep_.round_trip().count()) / 2.0 / frame_us;
    const double their_present = static_cast<double>(lockstep_.known_until()) - 1.0 -
                                 static_cast<double>(lockstep_.delay()) + half_trip;
    return static_cast<double>(frame) - their_present;
}

MatchSide::Turn MatchSide::settle(Session& session, std::uint64_t frames, const Waiting& waiting) {
    return wait_known(session, frames, frames, false, waiting);
}

// The queue holds consecutive frames, so the distance from its front is the index. The frame must
// have been sent already and not yet forgotten.
const FrameInput& MatchSide::own_input(std::uint64_t frame) const {
    return sent_[frame - sent_.front().frame];
}

// Gives the real input if it is held, else the guess that nothing was pressed. The frame is
// compared with the front first, because the unsigned difference would wrap for an earlier one.
FrameInput MatchSide::their_input(std::uint64_t frame) const {
    if (!theirs_.empty() && frame >= theirs_.front().frame &&
        frame - theirs_.front().frame < theirs_.size()) {
        return theirs_[frame - theirs_.front().frame];
    }
    FrameInput guess;
    guess.frame = frame;
    return guess;
}

void MatchSide::forget_before(std::uint64_t frame) {
    // Every frame from the first unsettled one on may be played again.
    while (!sent_.empty() && sent_.front().frame < frame) {
        sent_.pop_front();
    }
    while (!theirs_.empty() && theirs_.front().frame < frame) {
        theirs_.pop_front();
    }
}

// A check is taken before its frame's keys are pressed, so it depends only on the frames before
// it. With inputs known below 8, the check of frame 8 itself can therefore be compared.
std::optional<MatchStop> MatchSide::compare_settled(std::uint64_t frame) {
    const std::uint64_t settled = std::min(known_until_, frame);
    while (!their_checks_.empty() && their_checks_.begin()->first <= settled) {
        // Copied out, since the entry is erased before the comparison.
        const auto [checked, digest] = *their_checks_.begin();
        their_checks_.erase(their_checks_.begin());
        if (auto stopped = lockstep_.compare_check(checked, digest, frame)) {
            return stopped;
        }
    }
    return lockstep_.answer_their_check(settled);
}

// Plays one frame, or returns early with the frame to go back to. With again set, the frame is
// being replayed: nothing new is taken in, sent or compared, but its check is taken afresh to
// replace one made on a wrong guess.
MatchSide::Turn MatchSide::guess_frame(Session& session, const platform::Framebuffer& screen,
                                       std::uint64_t frame, bool again, bool settle,
                                       const std::function<OwnInput(std::uint64_t frame)>& own,
                                       const Waiting& waiting) {
    const auto& end_frame = lockstep_.start().end_frame;
    const bool at_limit = end_frame && frame >= *end_frame;
    if (!again) {
        if (auto stopped = lockstep_.take_arrived(frame)) {
            return halt(session, *stopped);
        }
        if (auto back = take_news(frame)) {
            return {false, back};
        }
        // Frames from the first unknown one on are guessed: no more than rollback of them.
        const auto rollback = static_cast<std::uint64_t>(lockstep_.start().rollback);
        // With a rollback of 8, frame 20 needs all inputs below 13, leaving 13 to 20 as guesses.
        // Early frames need none, and the test keeps the unsigned subtraction from wrapping.
        const std::uint64_t needed = frame + 1 > rollback ? frame + 1 - rollback : 0;
        Turn turn = wait_known(session, settle ? frame + 1 : needed, frame, true, waiting);
        if (turn.ends || turn.back_to) {
            return turn;
        }
        session.hold_lines_from(std::min(known_until_, frame));
        forget_before(std::min(known_until_, frame));
    }
    if (net_.before_check) {
        net_.before_check(frame);
    }
    if (session.deliver_due_events() == platform::Flow::quit) {
        return halt(session, MatchStop{0, "", true});
    }
    lockstep_.keep_check(take_check(screen, frame));
    if (!again) {
        const auto lead = static_cast<std::uint64_t>(lockstep_.lead());
        // Sends the inputs up to delay frames ahead: at frame 10 with a delay of 3, up to frame
        // 13.
        for (; own_sent_until_ <= frame + static_cast<std::uint64_t>(lockstep_.delay());
             ++own_sent_until_) {
            const std::uint64_t later = own_sent_until_;
            send_input(later, own(later),
                       later >= lead ? lockstep_.own_digest(later - lead) : std::nullopt);
        }
    }
    // An end cannot be undone, so it must not rest on a guess; the other side's input for this
    // frame is awaited first.
    if ((at_limit || own_input(frame).end) && known_until_ <= frame) {
        Turn turn = wait_known(session, frame + 1, frame, false, waiting); // settled first
        if (turn.ends || turn.back_to) {
            return turn;
        }
    }
    if (!again) {
        if (auto stopped = compare_settled(frame)) {
            return halt(session, *stopped);
        }
    }
    const FrameInput& ours = own_input(frame);
    const FrameInput theirs = their_input(frame);
    for (const platform::KeyPress& press : in_order(ours.keys, theirs.keys)) {
        session.key_down(press, Moment::outside_pause);
    }
    const bool settled = known_until_ > frame;
    // A guessed frame never ends the match here, even if this side wants it to.
    if (!settled || (!at_limit && !ours.end && !theirs.end)) {
        return {};
    }
    session.ending(at_limit ? EndHow::frames : EndHow::script);
    session.hold_lines_from(std::nullopt);
    lockstep_.ends_at(frame);
    return {true, std::nullopt};
}

} // namespace klot::session::net
