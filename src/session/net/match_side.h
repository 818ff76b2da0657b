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
    // Called again and again while the barrier waits, with how long it has waited so far.
    using Waiting = std::function<void(Clock::duration waited)>;

    MatchSide(NetplayOptions net, std::function<std::vector<CheckField>()> check_fields);

    Role role() const { return lockstep_.role(); }
    const Start& start() const { return lockstep_.start(); }
    // The inputs of the first frames, which come before any check.
    void send_first(const std::function<OwnInput(std::uint64_t frame)>& own);
    // Frame's barrier: this side's input for the frame a delay ahead goes out with the check
    // of this frame, and both sides' keys for this frame go to the session. True when the
    // match ends with this frame.
    bool run_frame(Session& session, const platform::Framebuffer& screen, std::uint64_t frame,
                   OwnInput later, const Waiting& waiting);
    void begin_pause() { ++pauses_; }
    // One step of the pause begun last: this side's bid (a key, nothing yet, never a key)
    // against the other's. A key of either side ends the pause; both saying never ends it as
    // timed out (or quit, with no time limit); else nothing, and another step follows.
    std::optional<platform::WaitEnd> pause_step(Session& session, std::uint64_t frame,
                                                std::uint32_t step, PauseBid ours, bool timed,
                                                const Waiting& waiting);
    // Prints the figures of the match and says goodbye; once.
    void finish(std::uint64_t frames);

  private:
    void send_input(std::uint64_t frame, OwnInput own, std::optional<StateCheck> check);
    StateCheck take_check(const platform::Framebuffer& screen, std::uint64_t frame);
    [[noreturn]] void stop(const MatchStop& stop);
    std::vector<platform::KeyPress> in_order(const std::vector<platform::KeyPress>& ours,
                                             const std::vector<platform::KeyPress>& theirs) const;

    NetplayOptions net_;
    Lockstep& lockstep_;
    std::function<std::vector<CheckField>()> check_fields_;
    std::deque<FrameInput> sent_; // ours, not yet run
    std::uint32_t pauses_ = 0;
    bool finished_ = false;
    Clock::time_point started_ = Clock::now();
};

// A paddle key of either pair as the key of this side's paddle: the host plays the left
// paddle, the joiner the right one. Other keys stay as they are.
platform::KeyPress own_paddle_key(const platform::KeyPress& press, Role role);

} // namespace klot::session::net
