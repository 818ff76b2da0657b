#pragma once

#include <cstdint>
#include <vector>

namespace klot::backends {

constexpr double BELL_FREQUENCY = 800.0;
constexpr double BELL_SECONDS = 0.25;
// A quarter of full scale: a raw square wave at full level is painful in headphones.
constexpr double BELL_LEVEL = 0.25;
// Harmonics above this are left out, so the square wave does not alias into a buzz.
constexpr double BELL_BANDWIDTH = 5000.0;

// The bell's tone as signed 16-bit mono samples: a band-limited square wave with short
// fades at both ends, so it starts and stops without a click.
std::vector<std::int16_t> bell_tone(int sample_rate);

} // namespace klot::backends
