// Processor use of klot in a window while a rally is played at the start speed, a serve every
// half second, on an X server of the benchmark's own without a GPU (2560 x 1600): at 1x, at
// 3x and fullscreen, each as a ratio to the 1x figure measured in the same run. Beside it the
// window's peak resident memory, as a ratio to a headless run's measured first, and the most
// threads it ran at once.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_process.h"

namespace {

using namespace std::chrono_literals;

constexpr auto SETTLE = 1500ms; // the window opens and shows its first frames
constexpr auto MEASURE = 12s;   // measured play
constexpr auto SERVE_EVERY = 500ms;

double one_times_share = 0;

// What one window run used.
struct Use {
    double core_share = 0; // of one core, over the measured play
    double peak_mb = 0;    // resident memory at its highest
    long threads = 0;      // the most at any serve
};

// The peak resident memory of a headless klot that shows the title and ends, in megabytes.
double headless_peak_mb() {
    static const double peak = [] {
        const klot::bench::Finished run = klot::bench::run_process(
            {KLOT_BINARY, "--headless", "--clock", "12:00:00.50", "--max-frames", "1"});
        return static_cast<double>(run.max_resident_kb) / 1024;
    }();
    return peak;
}

// What klot used over the measured play; nothing when it could not run.
std::optional<Use> window_use(const std::string& display, const std::vector<std::string>& extra) {
    klot::bench::Environment environment{{"DISPLAY", display}, {"SDL_AUDIODRIVER", "dummy"}};
    std::vector<std::string> arguments{KLOT_BINARY, "--clock", "12:00:00.50", "--mute"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const pid_t klot = klot::bench::start_process(arguments, environment);
    std::this_thread::sleep_for(SETTLE);
    // No window manager gives it the keyboard: focus it, or the serves reach nothing.
    klot::bench::run_process({"xdotool", "search", "--name", "^Z U B I - K L O T$", "windowfocus"},
                             environment);
    const double before = klot::bench::processor_seconds(klot);
    const auto start = std::chrono::steady_clock::now();
    Use use;
    while (std::chrono::steady_clock::now() - start < MEASURE) {
        klot::bench::run_process({"xdotool", "key", "space"}, environment);
        use.threads = std::max(use.threads, klot::bench::status_field(klot, "Threads"));
        std::this_thread::sleep_for(SERVE_EVERY);
    }
    const double used = klot::bench::processor_seconds(klot) - before;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    klot::bench::run_process({"xdotool", "key", "Escape"}, environment);
    const klot::bench::Finished finished = klot::bench::wait_process(klot);
    if (finished.status != 0) {
        return std::nullopt;
    }
    use.core_share = used / took.count();
    use.peak_mb = static_cast<double>(finished.max_resident_kb) / 1024;
    return use;
}

void measure(benchmark::State& state, const std::vector<std::string>& extra) {
    if (!klot::bench::program_exists("Xvfb") || !klot::bench::program_exists("xdotool")) {
        state.SkipWithError("Xvfb and xdotool are needed for the window benchmark");
        return;
    }
    Use use;
    for (auto _ : state) {
        klot::bench::XServer server("2560x1600");
        if (server.name().empty()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        const auto measured = window_use(server.name(), extra);
        if (!measured) {
            state.SkipWithError("klot did not end with exit status 0");
            return;
        }
        use = *measured;
        state.SetIterationTime(use.core_share);
    }
    const double share = use.core_share;
    state.counters["percent_of_a_core"] = share * 100;
    if (one_times_share > 0) {
        state.counters["times_1x"] = share / one_times_share;
    } else {
        one_times_share = share;
    }
    state.counters["peak_MB"] = use.peak_mb;
    state.counters["peak_times_headless"] = use.peak_mb / headless_peak_mb();
    state.counters["threads"] = static_cast<double>(use.threads);
}

void BM_WindowScale1(benchmark::State& state) {
    measure(state, {"--scale", "1"});
}
BENCHMARK(BM_WindowScale1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowScale3(benchmark::State& state) {
    measure(state, {"--scale", "3"});
}
BENCHMARK(BM_WindowScale3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowFullscreen(benchmark::State& state) {
    measure(state, {"--fullscreen"});
}
BENCHMARK(BM_WindowFullscreen)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
