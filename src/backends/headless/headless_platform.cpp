/*
 * Runs the machine without a display on a counter of virtual seconds, which waiting and passing
 * time move forward at once. The platform hands itself to the session and to the waits as their
 * host, so they read this counter through now() and move it through wait_for_events. Each wait or
 * step of time is then reported to the shown callback, when there is one.
 */
#include "backends/headless/headless_platform.h"
#include "backends/backends.h"

#include <memory>

namespace klot::backends {

HeadlessPlatform::HeadlessPlatform(const session::BackendOptions& options)
    : session_(*this, options.session), waits_(session_, *this, options.session.script != nullptr),
      shown_(options.shown), quiet_(options.session.verify || options.mute) {}

void HeadlessPlatform::bell() {
    if (!quiet_) {
        platform::Platform::bell();
    }
}

void HeadlessPlatform::close_display() {
    session_.finish();
    screen().fill_all(0); // back on the text screen, the picture is gone
}

// The wait moves the counter through wait_for_events, so its length is the difference between two
// readings: from 12.0 to 12.5 reports 0.5 seconds. The last flag tells a key wait from time let
// pass.
platform::WaitEnd HeadlessPlatform::wait_key_down(std::uint32_t ticks) {
    const double start = virtual_seconds_;
    const platform::WaitEnd end = waits_.wait_key_down(ticks);
    if (shown_) {
        shown_({screen(), virtual_seconds_ - start, frames(), true});
    }
    return end;
}

// Nothing comes from outside: the time waited for passes at once.
void HeadlessPlatform::wait_for_events(Seconds until) {
    // The time given is a point on the counter's own scale, so it is assigned and not added. A
    // wait with no end leaves the counter alone.
    if (until != NEVER) {
        virtual_seconds_ = until.count();
    }
}

platform::Flow HeadlessPlatform::let_time_pass(double seconds) {
    // The counter moves first, so now() already gives the new time while the session handles the
    // step.
    virtual_seconds_ += seconds;
    session_.time_passes(seconds);
    if (shown_) {
        shown_({screen(), seconds, frames(), false});
    }
    return platform::Flow::go_on;
}

std::any HeadlessPlatform::host_state() {
    session::SessionState state = session_.state();
    state.machine_seconds = virtual_seconds_;
    return state;
}

void HeadlessPlatform::restore_host_state(const std::any& state) {
    // A state of another type, or an empty one, gives a null pointer here and changes nothing.
    if (const auto* session_state = std::any_cast<session::SessionState>(&state)) {
        session_.restore(*session_state);
        virtual_seconds_ = session_state->machine_seconds;
    }
}

platform::InputSource HeadlessPlatform::input_source() {
    return session_.input_source(platform::Platform::input_source());
}

std::optional<std::uint8_t> HeadlessPlatform::read_input_byte() {
    // The qualified call reaches the base class's reader; an unqualified one would come back to
    // this override without end.
    return session_.read_input_byte([this] { return platform::Platform::read_input_byte(); });
}

// By value, as every backend's factory takes its options.
std::unique_ptr<platform::Platform> make_headless_platform(
    session::BackendOptions options) { // NOLINT(performance-unnecessary-value-param)
    return std::make_unique<HeadlessPlatform>(options);
}

} // namespace klot::backends
