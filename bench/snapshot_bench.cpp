// What a run's snapshot costs to take and to restore, against copying the 640 x 480 screen,
// timed side by side in the same run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <benchmark/benchmark.h>

#include "backends/headless/headless_platform.h"
#include "platform/framebuffer.h"
#include "rally_timing.h"
#include "runtime/check_fields.h"
#include "runtime/program.h"
#include "session/script.h"

namespace {

constexpr std::uint64_t SNAPSHOT_AT_WAIT = 1500; // in the rally, past its first points
constexpr int ROUNDS = 2000;

struct Figures {
    double copy = 0;    // the quickest screen copy, seconds
    double take = 0;    // the quickest snapshot taken
    double restore = 0; // the quickest snapshot restored
};

// Plays the rally up to its wait and there times, round by round, a screen copy, a snapshot
// taken and one restored.
class TimingHost : public klot::backends::HeadlessPlatform {
  public:
    TimingHost(const klot::session::BackendOptions& options, klot::runtime::Run& run,
               Figures& figures)
        : HeadlessPlatform(options), run_(run), figures_(figures) {}

    void drive(klot::platform::RunSteps& run) override {
        klot::platform::Flow answer_given = klot::platform::Flow::go_on;
        for (std::uint64_t waits = 0;; ++waits) {
            klot::platform::Wait wait = run.run_until_next_wait(answer_given);
            if (waits == SNAPSHOT_AT_WAIT) {
                wait = time_here();
            }
            if (wait.kind == klot::platform::WaitKind::ended) {
                return;
            }
            answer_given = answer(wait);
        }
    }

  private:
    klot::platform::Wait time_here() {
        klot::platform::Framebuffer::Pixels copy{};
        std::optional<klot::runtime::Snapshot> taken;
        klot::platform::Wait wait;
        for (int round = 0; round < ROUNDS; ++round) {
            figures_.copy = klot::bench::quicker(figures_.copy, klot::bench::timed([&] {
                                                     copy = screen().pixels();
                                                     benchmark::DoNotOptimize(copy.data());
                                                 }));
            figures_.take = klot::bench::quicker(figures_.take, klot::bench::timed([&] {
                                                     const klot::runtime::Snapshot snapshot =
                                                         run_.snapshot();
                                                     benchmark::DoNotOptimize(&snapshot);
                                                 }));
            if (!taken) {
                taken.emplace(run_.snapshot());
            }
            figures_.restore = klot::bench::quicker(
                figures_.restore, klot::bench::timed([&] { wait = run_.restore(*taken); }));
        }
        return wait;
    }

    klot::runtime::Run& run_;
    Figures& figures_;
};

void BM_SnapshotTakeAndRestore(benchmark::State& state) {
    const auto script = klot::bench::rally_script(7);
    Figures figures;
    for (auto _ : state) {
        klot::bench::play_rally(
            script, [&](const klot::session::BackendOptions& backend, klot::runtime::Run& run) {
                return std::make_unique<TimingHost>(backend, run, figures);
            });
    }
    state.counters["screen_copy_us"] = figures.copy * 1e6;
    state.counters["take_times_screen_copy"] = figures.take / figures.copy;
    state.counters["restore_times_screen_copy"] = figures.restore / figures.copy;
}
BENCHMARK(BM_SnapshotTakeAndRestore)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
