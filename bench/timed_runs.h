#pragma once
// The wall time of whole program runs, one per benchmark iteration.

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_process.h"

namespace klot::bench {

// Runs the program once per iteration, each timed as the iteration's manual time; the mean
// seconds of a run, or 0 (and the benchmark marked failed) when a run did not exit with 0.
inline double time_process(benchmark::State& state, const std::vector<std::string>& arguments) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (run_process(arguments).status != 0) {
            state.SkipWithError("the program did not end with exit status 0");
            return 0;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds += took.count();
    }
    return seconds / static_cast<double>(state.iterations());
}

} // namespace klot::bench
