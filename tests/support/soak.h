#pragma once

#include <cstdint>
#include <string>

namespace klot::testing {

struct SoakResult {
    std::uint64_t frames = 0;
    std::uint64_t points = 0;
    std::uint64_t keys = 0;
    long peak_rss_kib = 0;
    long rss_growth_kib = 0; // from the end of the first tenth of the run to its end
    std::string fault;       // empty when every check held
};

// Plays the whole game headless for the given number of frames with random key presses
// (never Escape), checking after every frame that the ball's stamp lies on the screen and
// that the scores only ever rise by one.
SoakResult run_soak(std::uint64_t frames, std::uint32_t seed);

} // namespace klot::testing
