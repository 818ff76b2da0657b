#pragma once

#include <cstdint>

#include "session/backend_options.h"
#include "session/session.h"
#include "session/waits.h"

namespace klot::backends {

// The host with no window and no sound: the screen is only the framebuffer, keys come
// from the script, and machine time is a counter, so a run never waits on the wall clock.
class HeadlessPlatform : public platform::Platform, private session::Host {
  public:
    explicit HeadlessPlatform(const session::BackendOptions& options);

    bool open_display() override { return true; }
    void close_display() override;
    platform::WaitEnd wait_key_down(std::uint32_t ticks) override;
    platform::Flow let_time_pass(double seconds) override;
    platform::TimeOfDay time_of_day() override { return session_.time_of_day(); }
    // Silent while verifying (its output is the verdict alone) and when muted.
    void bell() override;
    // Standard input stands in for the keyboard only once the script has no key left, and
    // never while the computer plays.
    platform::InputSource input_source() override;
    // The recorded standard input when the script holds it, else the real one, recorded.
    std::optional<std::uint8_t> read_input_byte() override;

    // Machine time passed so far, in seconds.
    double virtual_seconds() const { return virtual_seconds_; }

    // A session::SessionState, machine time included.
    std::any host_state() override;
    void restore_host_state(const std::any& state) override;

  protected:
    platform::Flow deliver_due_events() override { return session_.deliver_due_events(); }

  private:
    // Machine time is the host's clock; nobody watches or presses a key.
    Seconds now() override { return Seconds{virtual_seconds_}; }
    void wait_for_events(Seconds until) override;
    bool quitting() const override { return false; }
    bool live() const override { return false; }
    bool reads_redirected_input() override {
        return input_source() == platform::InputSource::stream;
    }

    session::Session session_;
    session::Waits waits_;
    std::function<void(const session::ShownPicture&)> shown_;
    bool quiet_;
    double virtual_seconds_ = 0;
};

} // namespace klot::backends
