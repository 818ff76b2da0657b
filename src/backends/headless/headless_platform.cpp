#include "backends/headless/headless_platform.h"
#include "backends/backends.h"

#include <memory>

namespace klot::backends {

HeadlessPlatform::HeadlessPlatform(const session::BackendOptions& options)
    : session_(*this, options), verifying_(options.verify) {}

void HeadlessPlatform::bell() {
    if (!verifying_) {
        platform::Platform::bell();
    }
}

void HeadlessPlatform::close_display() {
    session_.finish();
    screen().fill_all(0); // back on the text screen, the picture is gone
}

platform::WaitEnd HeadlessPlatform::wait_key_down(std::uint32_t ticks) {
    if (std::optional<platform::WaitEnd> end = session::wait_end_of(session_.run_pause())) {
        return *end;
    }
    if (session_.computer_serves()) {
        virtual_seconds_ += session::COMPUTER_SERVE_PAUSE_SECONDS;
        session_.computer_serve();
        return platform::WaitEnd::key_down;
    }
    // Redirected input plays the keys now; the pause must not hold it up.
    if (input_source() == platform::InputSource::stream) {
        return platform::WaitEnd::key_down;
    }
    if (ticks > 0) {
        virtual_seconds_ += ticks / platform::CLOCK_TICKS_PER_SECOND;
        return platform::WaitEnd::timeout;
    }
    return platform::WaitEnd::quit; // no key will ever come
}

platform::Flow HeadlessPlatform::let_time_pass(double seconds) {
    virtual_seconds_ += seconds;
    session_.time_passes(seconds);
    return platform::Flow::go_on;
}

platform::InputSource HeadlessPlatform::input_source() {
    return session_.input_source(platform::Platform::input_source());
}

std::optional<std::uint8_t> HeadlessPlatform::read_input_byte() {
    return session_.read_input_byte([this] { return platform::Platform::read_input_byte(); });
}

// By value, as every backend's factory takes its options.
std::unique_ptr<platform::Platform> make_headless_platform(
    session::BackendOptions options) { // NOLINT(performance-unnecessary-value-param)
    return std::make_unique<HeadlessPlatform>(options);
}

} // namespace klot::backends
