#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "session/backend_options.h"
#include "session/net/netplay_options.h"
#include "session/net/side_script.h"
#include "session/session.h"

namespace klot::backends {

// One side of a networked match without a window: this side's keys come from its script,
// the other side's over the network, and a frame runs once both are in. Machine time is a
// counter, or follows the wall clock when asked.
class NetplayPlatform final : public platform::Platform {
  public:
    NetplayPlatform(const session::BackendOptions& options, session::net::NetplayOptions net);

    bool open_display() override { return true; }
    void close_display() override;
    platform::WaitEnd wait_key_down(std::uint32_t ticks) override;
    platform::Flow let_time_pass(double seconds) override;
    platform::TimeOfDay time_of_day() override { return session_.time_of_day(); }
    // The keyboard queue alone: a redirected standard input would be this side's only.
    platform::InputSource input_source() override { return platform::InputSource::console; }

  protected:
    platform::Flow deliver_due_events() override;

  private:
    using Clock = std::chrono::steady_clock;

    // Sends this side's input for a frame a delay ahead, with the check of frame checked.
    void send_input(std::uint64_t frame, std::optional<session::net::StateCheck> check);
    session::net::StateCheck take_check(std::uint64_t frame);
    [[noreturn]] void stop(const session::net::MatchStop& stop);
    // Both sides' presses in the order both deliver them: the host's first.
    std::vector<platform::KeyPress> in_order(const std::vector<platform::KeyPress>& ours,
                                             const std::vector<platform::KeyPress>& theirs) const;
    void carry_out(const session::Event& action);
    session::net::PauseBid own_bid(std::uint32_t pause, std::uint32_t step);
    void report_figures();

    session::Session session_;
    session::net::NetplayOptions net_;
    session::net::Lockstep& lockstep_;
    session::net::SideScript script_;
    std::function<bool(const std::string&)> save_state_;
    std::function<std::vector<session::CheckField>()> check_fields_;
    std::deque<session::net::FrameInput> sent_; // ours, not yet run
    std::uint32_t pauses_ = 0;
    bool ended_ = false;
    double virtual_seconds_ = 0;
    Clock::time_point started_ = Clock::now();
};

} // namespace klot::backends
