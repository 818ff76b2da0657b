// The long soak: klot_soak FRAMES [SEED]. Prints what it saw; exit 1 on a fault.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/soak.h"

int main(int argc, char** argv) {
    // Text without leading digits parses as 0, not as the default of ten million.
    const std::uint64_t frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    // The cast keeps the low 32 bits: where long has 64, seed 4294967297 runs as 1.
    const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
    // A steady clock, so changes to the system time can't distort the duration.
    const auto start = std::chrono::steady_clock::now();
    const klot::testing::SoakResult result = klot::testing::run_soak(frames, seed);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("frames %llu, points %llu, keys %llu, %.1f s, peak RSS %ld KiB, growth %ld KiB\n",
                static_cast<unsigned long long>(result.frames),
                static_cast<unsigned long long>(result.points),
                static_cast<unsigned long long>(result.keys), seconds, result.peak_rss_kib,
                result.rss_growth_kib);
    // Checked after the summary, so a failed run still reports its counts and memory.
    if (!result.fault.empty()) {
        std::printf("fault: %s\n", result.fault.c_str());
        return 1;
    }
    return 0;
}
