// Start-up to the first frame of a headless run, beside starting /bin/true, in the same run.
#include <chrono>

#include <benchmark/benchmark.h>

#include "bench_process.h"

namespace {

double baseline_seconds = 0;

double time_process(benchmark::State& state, const std::vector<std::string>& arguments) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (klot::bench::run_process(arguments).status != 0) {
            state.SkipWithError("the program did not end with exit status 0");
            return 0;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds += took.count();
    }
    return seconds / static_cast<double>(state.iterations());
}

void BM_TrueBaseline(benchmark::State& state) {
    baseline_seconds = time_process(state, {"/bin/true"});
}
BENCHMARK(BM_TrueBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_HeadlessFirstFrame(benchmark::State& state) {
    const double seconds = time_process(state, {KLOT_BINARY, "--headless", "--max-frames", "1"});
    if (baseline_seconds > 0) {
        state.counters["times_baseline"] = seconds / baseline_seconds;
    }
}
BENCHMARK(BM_HeadlessFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
