#include "services/tone_pause_end.h"

#include "services/machine.h"
#include "services/run_time_error.h"

namespace klot::services {

namespace {
constexpr std::int32_t MAX_LIMIT_SECONDS = 131071; // longer limits set no countdown at all
constexpr std::uint32_t WHOLE_TICKS_PER_SECOND = 18;
constexpr std::int32_t SECONDS_PER_EXTRA_TICK = 5; // the .2 of 18.2 ticks a second
} // namespace

std::uint32_t pause_ticks(std::int32_t limit_seconds) {
    if (limit_seconds < 1 || limit_seconds > MAX_LIMIT_SECONDS) {
        return 0;
    }
    const auto limit = static_cast<std::uint32_t>(limit_seconds);
    const std::int32_t remainder = limit_seconds % SECONDS_PER_EXTRA_TICK;
    // A fifth of the limit, to nearest: remainders 3 and 4 round up.
    const std::uint32_t extra = limit / SECONDS_PER_EXTRA_TICK + (remainder >= 3 ? 1 : 0);
    return WHOLE_TICKS_PER_SECOND * limit + extra;
}

void beep() {
    host().bell();
}

void wait_for_key(std::int32_t limit_seconds) {
    // The platform blocks until a key-down or the countdown; the key stays queued.
    carry_out(key_wait(limit_seconds));
}

platform::Wait key_wait(std::int32_t limit_seconds) {
    count_call(Service::wait_for_key);
    return {platform::WaitKind::key, pause_ticks(limit_seconds), 0};
}

void carry_out(const platform::Wait& wait) {
    end_if_quit(host().answer(wait));
}

void end_program() {
    throw ProgramEnded{0};
}

} // namespace klot::services
