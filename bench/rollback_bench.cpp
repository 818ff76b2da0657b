// What playing frames again after a wrong guess costs: a networked side goes back to a
// frame's snapshot and plays 8 frames to the present, taking a snapshot of each as it goes,
// timed beside one frame played plainly in the same run.

#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include <benchmark/benchmark.h>

#include "backends/headless/headless_platform.h"
#include "rally_timing.h"
#include "runtime/check_fields.h"
#include "runtime/program.h"
#include "session/script.h"

namespace {

namespace platform = klot::platform;

constexpr std::uint64_t MEASURE_AT_WAIT = 1500; // in the rally, past its first points
constexpr int ROUNDS = 500;
constexpr int FRAMES_AGAIN = 8;

struct Figures {
    double one_frame = 0; // the quickest frame played plainly, seconds
    double again = 0;     // the quickest go back and FRAMES_AGAIN frames played with snapshots
};

class TimingHost : public klot::backends::HeadlessPlatform {
  public:
    TimingHost(const klot::session::BackendOptions& options, Figures& figures)
        : HeadlessPlatform(options), figures_(figures) {}

    void drive(platform::RunSteps& run) override {
        platform::Flow answer_given = platform::Flow::go_on;
        for (std::uint64_t waits = 0;; ++waits) {
            platform::Wait wait = run.run_until_next_wait(answer_given);
            if (waits >= MEASURE_AT_WAIT && wait.kind == platform::WaitKind::frame && !measured_) {
                measured_ = true;
                wait = time_here(run);
            }
            if (wait.kind == platform::WaitKind::ended) {
                return;
            }
            answer_given = answer(wait);
        }
    }

  private:
    // Plays from a frame's wait to the wait of the frame that many later, taking a snapshot
    // at each frame's wait when asked, as a side that guesses does.
    platform::Wait play(platform::RunSteps& run, platform::Wait wait, int frames,
                        bool keep_snapshots) {
        for (int begun = 0; wait.kind != platform::WaitKind::ended;) {
            if (wait.kind == platform::WaitKind::frame) {
                if (begun == frames) {
                    break;
                }
                ++begun;
                if (keep_snapshots) {
                    kept_ = run.save_point();
                }
            }
            wait = run.run_until_next_wait(answer(wait));
        }
        return wait;
    }

    platform::Wait time_here(platform::RunSteps& run) {
        const std::any start = run.save_point();
        for (int round = 0; round < ROUNDS; ++round) {
            const platform::Wait at = run.go_back(start);
            figures_.one_frame = klot::bench::quicker(
                figures_.one_frame, klot::bench::timed([&] { play(run, at, 1, false); }));
            figures_.again = klot::bench::quicker(
                figures_.again,
                klot::bench::timed([&] { play(run, run.go_back(start), FRAMES_AGAIN, true); }));
            benchmark::DoNotOptimize(&kept_);
        }
        return run.go_back(start);
    }

    Figures& figures_;
    std::any kept_;
    bool measured_ = false;
};

void BM_PlayEightFramesAgain(benchmark::State& state) {
    const auto script = klot::bench::rally_script(3);
    Figures figures;
    for (auto _ : state) {
        klot::bench::play_rally(
            script, [&](const klot::session::BackendOptions& backend, klot::runtime::Run&) {
                return std::make_unique<TimingHost>(backend, figures);
            });
    }
    state.counters["one_frame_us"] = figures.one_frame * 1e6;
    state.counters["eight_again_us"] = figures.again * 1e6;
    state.counters["eight_again_times_one_frame"] = figures.again / figures.one_frame;
}
BENCHMARK(BM_PlayEightFramesAgain)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
