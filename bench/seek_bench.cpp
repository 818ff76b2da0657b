// Seeking in a one-hour match, generated here: the player's replay goes to random frames, each
// timed, beside a plain headless replay from the start to the same frames, in the same run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "backends/backends.h"
#include "runtime/program.h"
#include "runtime/recording_replay.h"
#include "runtime/script_loading.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t MATCH_FRAMES = 60 * 60 * 60; // an hour at the start speed
constexpr int SEEKS = 200;
constexpr int BASELINE_RUNS = 10; // each a replay of up to the whole hour

// An hour of play: the paddles busy, a serve after every point, to the last frame.
std::string match_script() {
    const std::string path = "/tmp/klot-seek-bench-" + std::to_string(::getpid()) + ".txt";
    std::ofstream out(path);
    out << "clock 12:00:00.00\n0 key space\n";
    for (std::uint64_t frame = 1; frame < MATCH_FRAMES; frame += 5) {
        out << frame << (frame % 3 == 0 ? " ahead a\n" : " ahead down\n");
        if (frame % 200 == 1) {
            out << frame << " key space\n";
        }
    }
    out << MATCH_FRAMES << " end\n";
    return path;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A headless replay from the machine switched on to the frame, as --max-frames plays it.
double replay_from_start(const std::string& path, std::uint64_t frame) {
    const klot::runtime::LoadedScript loaded = klot::runtime::load_script(path);
    const auto start = Clock::now();
    klot::runtime::Options options;
    options.display = klot::runtime::Display::headless;
    options.script_path = path;
    klot::runtime::Run run(options);
    klot::session::BackendOptions backend;
    backend.session.script = loaded.script;
    backend.session.verify = true; // silent
    backend.session.max_frames = frame;
    run.play(klot::backends::make_headless_platform(backend));
    return seconds_since(start);
}

void BM_SeekInAnHour(benchmark::State& state) {
    const std::string path = match_script();
    for (auto _ : state) {
        const auto opening = Clock::now();
        auto opened = klot::runtime::RecordingReplay::open(path);
        const double open_seconds = seconds_since(opening);
        auto* replay = std::get_if<std::unique_ptr<klot::runtime::RecordingReplay>>(&opened);
        if (replay == nullptr) {
            state.SkipWithError(std::get<std::string>(opened).c_str());
            break;
        }
        std::mt19937_64 random(27);
        std::uniform_int_distribution<std::uint64_t> any_frame(0, (*replay)->last_frame());
        std::vector<std::uint64_t> targets(SEEKS);
        std::generate(targets.begin(), targets.end(), [&] { return any_frame(random); });
        double most = 0;
        double total = 0;
        for (const std::uint64_t target : targets) {
            const auto start = Clock::now();
            (*replay)->go_to(target);
            const double took = seconds_since(start);
            most = std::max(most, took);
            total += took;
        }
        double baseline = 0;
        for (int i = 0; i < BASELINE_RUNS; ++i) {
            baseline += replay_from_start(path, targets[static_cast<std::size_t>(i)]);
        }
        const double mean = total / SEEKS;
        baseline /= BASELINE_RUNS;
        state.counters["frames"] = static_cast<double>((*replay)->last_frame());
        state.counters["open_ms"] = open_seconds * 1e3;
        state.counters["seek_max_ms"] = most * 1e3;
        state.counters["seek_mean_ms"] = mean * 1e3;
        state.counters["replay_from_start_ms"] = baseline * 1e3;
        state.counters["mean_times_replay"] = mean / baseline;
        std::printf(
            "one hour, %llu frames, opened in %.0f ms; %d seeks: max %.2f ms, mean %.2f ms; "
            "a replay from the start to the same frames: mean %.1f ms (seek %.3f times "
            "that)\n",
            static_cast<unsigned long long>((*replay)->last_frame()), open_seconds * 1e3, SEEKS,
            most * 1e3, mean * 1e3, baseline * 1e3, mean / baseline);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_SeekInAnHour)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
