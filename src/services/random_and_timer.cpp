#include "services/random_and_timer.h"

#include <cmath>

#include "services/bit_cast.h"
#include "services/system.h"

namespace klot::services {

namespace {

constexpr std::uint32_t MULTIPLIER = 0xFD43FD;
constexpr std::uint32_t INCREMENT = 0xC39EC3;
constexpr std::uint32_t STATE_MASK = 0xFFFFFF; // the modulus 2^24
constexpr Real OUTPUT_DIVISOR = 16777216.0F;
constexpr std::uint32_t KEPT_LOW_BITS = 0xFF; // a seed leaves the low byte alone

std::uint32_t generator_state = RANDOM_START_STATE;

} // namespace

Real timer_seconds() {
    const platform::TimeOfDay now = machine().time_of_day();
    const long hundredths =
        ((60L * now.hours + now.minutes) * 60 + now.seconds) * 100 + now.hundredths;
    // Divided in double, then rounded once to the nearest Real.
    return static_cast<Real>(static_cast<double>(hundredths) / 100.0);
}

void seed_random(double value) {
    const std::uint64_t bits = services::bit_cast<std::uint64_t>(value);
    const std::uint32_t w2 = static_cast<std::uint32_t>(bits >> 32) & 0xFFFF;
    const std::uint32_t w3 = static_cast<std::uint32_t>(bits >> 48);
    generator_state = ((w2 ^ w3) << 8) | (generator_state & KEPT_LOW_BITS);
}

Real random_unit() {
    // In 64 bits the product cannot overflow; only its low 24 bits are kept.
    const std::uint64_t next = std::uint64_t{generator_state} * MULTIPLIER + INCREMENT;
    generator_state = static_cast<std::uint32_t>(next) & STATE_MASK;
    return static_cast<Real>(generator_state) / OUTPUT_DIVISOR; // exact: 24 bits at most
}

double floor_value(double value) {
    return std::floor(value);
}

std::uint32_t random_state() {
    return generator_state;
}

void set_random_state(std::uint32_t state) {
    generator_state = state & STATE_MASK;
}

void pass_idle_steps(std::uint64_t steps) {
    if (hooks().idle_steps != nullptr) {
        hooks().idle_steps(steps);
    }
}

} // namespace klot::services
