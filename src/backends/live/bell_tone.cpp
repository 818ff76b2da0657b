/*
 * Builds the bell in two passes: the first computes the whole wave and finds its peak, the second
 * scales by that peak, applies the fades and rounds to 16 bits.
 */
#include "backends/live/bell_tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klot::backends {

namespace {

constexpr double FADE_SECONDS = 0.005;

// The square wave's Fourier series, odd harmonics only, up to the bandwidth; 1 at its crest.
double square_wave(double phase, int harmonics) {
    // At a phase of pi/2 the terms run 1 - 1/3 + 1/5 and so on towards pi/4, hence the factor
    // 4/pi.
    double sum = 0;
    for (int n = 1; n <= harmonics; n += 2) {
        sum += std::sin(n * phase) / n;
    }
    return sum * 4 / std::numbers::pi;
}

} // namespace

std::vector<std::int16_t> bell_tone(int sample_rate) {
    const auto count = static_cast<std::size_t>(std::lround(BELL_SECONDS * sample_rate));
    const double nyquist = sample_rate / 2.0;
    // At 48000 Hz this is 5000 / 800, cut to 6, so harmonics 1, 3 and 5 are summed. The floor of 1
    // keeps the fundamental at very low rates.
    const int harmonics =
        std::max(1, static_cast<int>(std::min(BELL_BANDWIDTH, nyquist) / BELL_FREQUENCY));
    std::vector<double> wave(count);
    double peak = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double phase =
            2 * std::numbers::pi * BELL_FREQUENCY * static_cast<double>(i) / sample_rate;
        wave[i] = square_wave(phase, harmonics);
        peak = std::max(peak, std::abs(wave[i]));
    }
    const double fade = FADE_SECONDS * sample_rate;
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Distance to the nearer end: the first and last samples get 0 and are silent.
        const double edge = static_cast<double>(std::min(i, count - 1 - i));
        const double envelope = std::min(1.0, edge / fade);
        samples[i] = static_cast<std::int16_t>(
            std::lround(wave[i] / peak * envelope * BELL_LEVEL * 32767.0));
    }
    return samples;
}

} // namespace klot::backends
