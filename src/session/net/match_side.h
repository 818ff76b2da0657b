#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "session/net/netplay_options.h"
#include "session/session.h"

namespace klot::session::net {

// This side's part of a frame: its key presses and whether it ends the match there.
struct OwnInput {
    std::vector<platform::KeyPress> keys;
    bool end = false;
};

// One side of a networked match, whatever shows it (a window, or nothing): sends this side's
// input a delay ahead with its checks, waits at the barrier for the other side's, and hands
// both sides' keys to the session in the order both sides use, the host's first.
// This side's bid for a step of a pause: never a key once the pause has had its time, else
// the first key pressed since (taken from keys), else none yet.
PauseBid own_bid(bool exhausted, std::vector<platform::KeyPress>& keys);

class MatchSide {
  public:
    using Clock = std::chrono::steady_clock;
    // Called again and again while this side waits for the other, with how long it has waited
    // so far; false gives the wait up, which ends the match here.
    using Waiting = std::function<bool(Clock::duration waited)>;

    MatchSide(NetplayOptions net, std::function<std::vector<CheckField>()> check_fields);

    Role role() const { return lockstep_.role(); }
    const Start& start() const { return lockstep_.start(); }
    std::chrono::microseconds round_trip() const { return lockstep_.round_trip(); }
    // The inputs of the first frames, which come before any check.
    void send_first(const std::function<OwnInput(std::uint64_t frame)>& own);
    // Frame's barrier: the session records its due check, this side's input for the frame a
    // delay ahead goes out with the check of this frame, and both sides' keys for this frame
    // go to the session. True when the match ends with this frame (or a signal, or the wait
    // was given up).
    bool run_frame(Session& session, const platform::Framebuffer& screen, std::uint64_t frame,
                   OwnInput later, const Waiting& waiting);
    void begin_pause();
    // One step of the pause begun last: this side's bid (a key, nothing yet, never a key)
    // against the other's. A key of either side ends the pause; both saying never ends it as
    // timed out (or quit, with no time limit, or when the wait was given up); else nothing,
    // and another step follows, no sooner than a frame after this one began (later in a pause
    // that has lasted a while).
    std::optional<platform::WaitEnd> pause_step(Session& session, std::uint64_t frame,
                                                std::uint32_t step, PauseBid ours, bool timed,
                                                const Waiting& waiting);
    // Sleeps until then on the socket, taking in what the other side sends meanwhile, so
    // that no datagram waits in the socket's buffer while this side keeps the pace.
    void rest_until(Clock::time_point until, std::uint64_t frame);
    // Prints the figures of the match and says goodbye, once; how tells whether the other side
    // plays on to the same end and still needs our inputs for it.
    void finish(std::uint64_t frames, EndHow how);

    // Whether each side plays its own keys at once and guesses the other's as none, up to
    // rollback frames ahead, playing frames again from the first guess found wrong.
    bool guesses() const { return lockstep_.start().rollback > 0; }
    // The other side's keys are in for the frames before this one, and played where due.
    std::uint64_t known_until() const { return known_until_; }
    // What a frame of a match that guesses asks of its host.
    struct Turn {
        bool ends = false;                    // the match (or this side's part) ends here
        std::optional<std::uint64_t> back_to; // a guess was wrong: play again from this frame
    };
    // A frame of a match that guesses, played for the first time (the present) or again.
    // The present takes in what the other side sent, waits where it would guess too far
    // ahead or must be settled (its own end, or settle asked), sends this side's inputs up to
    // a delay ahead (own gives them) and compares the checks of settled frames. Each play
    // takes the frame's check and hands both sides' keys to the session, the other's
    // guessed while unknown; the match ends only at a settled frame.
    Turn guess_frame(Session& session, const platform::Framebuffer& screen, std::uint64_t frame,
                     bool again, bool settle,
                     const std::function<OwnInput(std::uint64_t frame)>& own,
                     const Waiting& waiting);
    // Waits until the other side's keys are in for every frame before this one (a pause
    // settles on them).
    Turn settle(Session& session, std::uint64_t frames, const Waiting& waiting);
    // How many frames this side stands ahead of the other at the wall clock, as the other's
    // latest input and half the round trip tell: a side ahead makes the other's keys come
    // later than they need to.
    double frames_ahead(std::uint64_t frame) const;
    // Frames played again after a wrong guess, for the figures.
    void count_again(std::uint64_t frames) { played_again_ += frames; }

  private:
    void send_input(std::uint64_t frame, OwnInput own, std::optional<std::uint64_t> check);
    StateCheck take_check(const platform::Framebuffer& screen, std::uint64_t frame);
    [[noreturn]] void stop(const MatchStop& stop);
    // A side that guesses stays in a pause it ends until the other side hears of the end, so
    // that both play on level; quit when the wait was given up.
    std::optional<platform::WaitEnd> hold_until_heard(std::uint64_t frame, const GoOn& go_on);
    GoOn keep_waiting(Session& session, const Waiting& waiting, Clock::time_point since) const;
    std::vector<platform::KeyPress> in_order(const std::vector<platform::KeyPress>& ours,
                                             const std::vector<platform::KeyPress>& theirs) const;

    // The other side's inputs newly taken in; the first frame played on a wrong guess.
    std::optional<std::uint64_t> take_news(std::uint64_t frame);
    // Waits until the other side's inputs are in before until; then as take_news.
    Turn wait_known(Session& session, std::uint64_t until, std::uint64_t frame, bool in_play,
                    const Waiting& waiting);
    const FrameInput& own_input(std::uint64_t frame) const;
    // The other side's input for a frame, or the guess: no key.
    FrameInput their_input(std::uint64_t frame) const;
    std::optional<MatchStop> compare_settled(std::uint64_t frame);
    // A stop of a match that guesses: the lines of unsettled frames go.
    Turn halt(Session& session, const MatchStop& stopped);
    void forget_before(std::uint64_t frame);

    NetplayOptions net_;
    Lockstep& lockstep_;
    std::function<std::vector<CheckField>()> check_fields_;
    std::deque<FrameInput> sent_; // ours, not yet run
    std::uint32_t pauses_ = 0;
    Clock::time_point pause_began_;
    Clock::time_point step_began_;
    // Since when this pause waits for the other side alone: this side bid a key or never.
    std::optional<Clock::time_point> bid_waits_since_;
    bool finished_ = false;
    std::deque<FrameInput> theirs_;                       // known, in the order of frames
    std::map<std::uint64_t, std::uint64_t> their_checks_; // digests by frame, not yet compared
    std::uint64_t own_sent_until_ = 0;
    std::uint64_t known_until_ = 0; // the frame after the last of theirs_
    std::uint64_t played_again_ = 0;
    Clock::time_point started_ = Clock::now();
};

// A paddle key of either pair as the key of this side's paddle: the host plays the left
// paddle, the joiner the right one. Other keys stay as they are.
platform::KeyPress own_paddle_key(const platform::KeyPress& press, Role role);

} // namespace klot::session::net
