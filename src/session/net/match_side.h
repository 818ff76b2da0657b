#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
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
class MatchSide {
  public:
    using Clock = std::chrono::steady_clock;
    // Called again and again while this side waits for the other, with how long it has waited
    // so far; false gives the wait up, which ends the match here.
    using Waiting = std::function<bool(Clock::duration waited)>;

    MatchSide(NetplayOptions net, std::function<std::vector<CheckField>()> check_fields);

    Role role() const { return lockstep_.role(); }
    const Start& start() const { return lockstep_.start(); }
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
    // Prints the figures of the match and says goodbye; once.
    void finish(std::uint64_t frames);

  private:
    void send_input(std::uint64_t frame, OwnInput own, std::optional<std::uint64_t> check);
    StateCheck take_check(const platform::Framebuffer& screen, std::uint64_t frame);
    [[noreturn]] void stop(const MatchStop& stop);
    GoOn keep_waiting(Session& session, const Waiting& waiting, Clock::time_point since) const;
    std::vector<platform::KeyPress> in_order(const std::vector<platform::KeyPress>& ours,
                                             const std::vector<platform::KeyPress>& theirs) const;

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
    Clock::time_point started_ = Clock::now();
};

// A paddle key of either pair as the key of this side's paddle: the host plays the left
// paddle, the joiner the right one. Other keys stay as they are.
platform::KeyPress own_paddle_key(const platform::KeyPress& press, Role role);

} // namespace klot::session::net
