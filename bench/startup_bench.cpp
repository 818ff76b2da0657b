// Start-up to the first frame of a headless run, beside starting /bin/true, in the same run.
#include <benchmark/benchmark.h>

#include "timed_runs.h"

namespace {

double baseline_seconds = 0;

using klot::bench::time_process;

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
