#pragma once

#include <cstdint>

#include "platform/run_steps.h"

#include "services/real.h"

namespace klot::services {

constexpr std::uint32_t RANDOM_START_STATE = 327680;

// Seconds since midnight, hundredths included, as the nearest Real.
Real timer_seconds();
void seed_random(double value);
// Advances the 24-bit generator once; a multiple of 2^-24 in [0, 1).
Real random_unit();
double floor_value(double value);

// The generator's 24-bit state, for saved states and tests.
std::uint32_t random_state();
void set_random_state(std::uint32_t state);

// Lets the machine time of a frame that idled for this many steps pass, at the machine's
// speed; ends the program when the host is told to stop meanwhile.
void pass_idle_steps(std::uint64_t steps);
// The same, for a routine that stops where it waits, is idle_wait (services/machine.h).

} // namespace klot::services
