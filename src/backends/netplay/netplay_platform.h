#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/backend_options.h"
#include "session/net/match_side.h"
#include "session/net/netplay_options.h"
#include "session/net/rollback.h"
#include "session/net/side_script.h"
#include "session/session.h"

namespace klot::backends {

// One side of a networked match without a window: this side's keys come from its script,
// the other side's over the network, and a frame runs once both are in. Machine time is a
// counter, or follows the wall clock when asked.
class NetplayPlatform final : public platform::Platform {
  public:
    NetplayPlatform(const session::BackendOptions& options,
                    const session::net::NetplayOptions& net);

    bool open_display() override { return true; }
    void close_display() override;
    platform::WaitEnd wait_key_down(std::uint32_t ticks) override;
    platform::Flow let_time_pass(double seconds) override;
    platform::TimeOfDay time_of_day() override { return session_.time_of_day(); }
    // The keyboard queue alone: a redirected standard input would be this side's only.
    platform::InputSource input_source() override { return platform::InputSource::console; }
    // A match that guesses keeps a snapshot of each frame it may play again.
    void drive(platform::RunSteps& run) override;
    std::any host_state() override;
    void restore_host_state(const std::any& state) override;
    // A bell rings when its frame is first played, not again when it is played again.
    void bell() override;

  protected:
    platform::Flow deliver_due_events() override;

  private:
    using Clock = std::chrono::steady_clock;

    session::net::OwnInput own_input(std::uint64_t frame);
    void carry_out(const session::Event& action);
    session::net::PauseBid own_bid();
    bool waiting(session::net::MatchSide::Clock::duration waited);
    platform::Flow guess_frame();

    session::Session session_;
    session::net::MatchSide side_;
    bool real_time_ = false;
    session::net::SideScript script_;
    std::function<bool(const std::string&)> save_state_;
    bool ended_ = false;
    bool waiting_said_ = false; // this wait said so already
    session::net::MatchSide::Waiting waiting_ = [this](auto waited) { return waiting(waited); };
    double virtual_seconds_ = 0;
    session::net::Rollback rollback_;
    std::vector<session::Event> actions_; // this side's shots and states due, once settled
    bool settled_end_ = false;
    Clock::time_point started_ = Clock::now();
};

} // namespace klot::backends
