#include "services/random_and_timer.h"

#include <cmath>

#include "services/bit_cast.h"
#include "services/machine.h"
#include "services/tone_pause_end.h"

namespace klot::services {

namespace {

constexpr std::uint32_t MULTIPLIER = 0xFD43FD;
constexpr std::uint32_t INCREMENT = 0xC39EC3;
constexpr std::uint32_t STATE_MASK = 0xFFFFFF; // the modulus 2^24
constexpr Real OUTPUT_DIVISOR = 16777216.0F;
constexpr std::uint32_t KEPT_LOW_BITS = 0xFF; // a seed leaves the low byte alone

} // namespace

Real timer_seconds() {
    const platform::TimeOfDay now = host().time_of_day();
    const long hundredths =
        ((60L * now.hours + now.minutes) * 60 + now.seconds) * 100 + now.hundredths;
    // Divided in double, then rounded once to the nearest Real.
    return static_cast<Real>(static_cast<double>(hundredths) / 100.0);
}

void seed_random(double value) {
    const std::uint64_t bits = services::bit_cast<std::uint64_t>(value);
    const std::uint32_t w2 = static_cast<std::uint32_t>(bits >> 32) & 0xFFFF;
    const std::uint32_t w3 = static_cast<std::uint32_t>(bits >> 48);
    std::uint32_t& state = machine().random_state;
    state = ((w2 ^ w3) << 8) | (state & KEPT_LOW_BITS);
}

Real random_unit() {
    // In 64 bits the product cannot overflow; only its low 24 bits are kept.
    std::uint32_t& state = machine().random_state;
    const std::uint64_t next = std::uint64_t{state} * MULTIPLIER + INCREMENT;
    state = static_cast<std::uint32_t>(next) & STATE_MASK;
    return static_cast<Real>(state) / OUTPUT_DIVISOR; // exact: 24 bits at most
}

double floor_value(double value) {
    return std::floor(value);
}

std::uint32_t random_state() {
    return machine().random_state;
}

void set_random_state(std::uint32_t state) {
    machine().random_state = state & STATE_MASK;
}

void pass_idle_steps(std::uint64_t steps) {
    // Quit: the window was closed, or the run's frames are played.
    carry_out(idle_wait(steps));
}

} // namespace klot::services
