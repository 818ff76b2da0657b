#include "platform/headless/headless_platform.h"

#include <memory>

namespace klot::platform {

HeadlessPlatform::HeadlessPlatform(const BackendOptions& options) : session_(*this, options) {}

void HeadlessPlatform::close_display() {
    session_.finish();
    screen().fill_all(0); // back on the text screen, the picture is gone
}

WaitEnd HeadlessPlatform::wait_key_down(std::uint32_t ticks) {
    if (std::optional<WaitEnd> end = wait_end_of(session_.run_pause())) {
        return *end;
    }
    // Redirected input plays the keys now; the pause must not hold it up.
    if (Platform::input_source() == InputSource::Stream) {
        return WaitEnd::KeyDown;
    }
    if (ticks > 0) {
        virtual_seconds_ += ticks / CLOCK_TICKS_PER_SECOND;
        return WaitEnd::Timeout;
    }
    return WaitEnd::Quit; // no key will ever come
}

Flow HeadlessPlatform::let_time_pass(double seconds) {
    virtual_seconds_ += seconds;
    return Flow::Continue;
}

InputSource HeadlessPlatform::input_source() {
    return session_.has_key_lines_left() ? InputSource::Console : Platform::input_source();
}

std::unique_ptr<Platform> make_headless_platform(BackendOptions options) {
    return std::make_unique<HeadlessPlatform>(options);
}

} // namespace klot::platform
