// --verify of a ten-minute match beside a plain headless replay of the same recording, in the
// same run: frames a second of each, and what the checks cost on top.
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "timed_runs.h"

namespace {

constexpr int MATCH_FRAMES = 10 * 60 * 60; // ten minutes at the start speed of 60 frames a second

double replay_seconds = 0;

// A recording of a ten-minute match, made once: paddles busy, a serve after every point.
const std::string& match_recording() {
    static const std::string path = [] {
        const std::string folder = "/tmp/klot-verify-bench-" + std::to_string(::getpid());
        const std::string script = folder + "-script.txt";
        const std::string recording = folder + "-recording.txt";
        std::ofstream out(script);
        out << "0 key space\n";
        for (int frame = 1; frame < MATCH_FRAMES; frame += 3) {
            out << frame << (frame % 2 == 0 ? " key a\n" : " key down\n");
        }
        out.close();
        std::remove(recording.c_str());
        klot::bench::run_process({KLOT_BINARY, "--headless", "--clock", "12:00:00.00", "--script",
                                  script, "--max-frames", std::to_string(MATCH_FRAMES), "--record",
                                  recording});
        std::remove(script.c_str());
        return recording;
    }();
    return path;
}

double time_runs(benchmark::State& state, const std::vector<std::string>& arguments) {
    const double each = klot::bench::time_process(state, arguments);
    if (each > 0) {
        state.counters["frames_per_second"] = MATCH_FRAMES / each;
    }
    return each;
}

void BM_ReplayTenMinuteMatch(benchmark::State& state) {
    replay_seconds = time_runs(state, {KLOT_BINARY, "--headless", "--script", match_recording()});
}
BENCHMARK(BM_ReplayTenMinuteMatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_VerifyTenMinuteMatch(benchmark::State& state) {
    const double seconds = time_runs(state, {KLOT_BINARY, "--verify", match_recording()});
    if (replay_seconds > 0) {
        state.counters["times_replay"] = seconds / replay_seconds; // 1.25 at most
    }
}
BENCHMARK(BM_VerifyTenMinuteMatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
