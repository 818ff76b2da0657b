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
#include "runtime/check_fields.h"
#include "runtime/program.h"
#include "session/script.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t SNAPSHOT_AT_WAIT = 1500; // in the rally, past its first points
constexpr int ROUNDS = 2000;

// A rally of a few points with keys typed ahead, played as a script.
std::shared_ptr<const klot::session::Script> rally_script() {
    std::string text = "clock 12:00:00.50\n0 key space\n";
    for (int frame = 2; frame < 3000; frame += 7) {
        text += std::to_string(frame) + (frame % 3 == 0 ? " ahead a\n" : " ahead z\n");
    }
    for (int point = 0; point < 10; ++point) {
        text += std::to_string(3000 + point) + " key space\n";
    }
    auto parsed = klot::session::parse_script(text, "rally.txt");
    return std::make_shared<const klot::session::Script>(
        std::get<klot::session::Script>(std::move(parsed)));
}

struct Figures {
    double copy = 0;    // the quickest screen copy, seconds
    double take = 0;    // the quickest snapshot taken
    double restore = 0; // the quickest snapshot restored
};

double quicker(double best, double seconds) {
    return best == 0 || seconds < best ? seconds : best;
}

template <typename F> double timed(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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
            figures_.copy = quicker(figures_.copy, timed([&] {
                                        copy = screen().pixels();
                                        benchmark::DoNotOptimize(copy.data());
                                    }));
            figures_.take = quicker(figures_.take, timed([&] {
                                        const klot::runtime::Snapshot snapshot = run_.snapshot();
                                        benchmark::DoNotOptimize(&snapshot);
                                    }));
            if (!taken) {
                taken.emplace(run_.snapshot());
            }
            figures_.restore =
                quicker(figures_.restore, timed([&] { wait = run_.restore(*taken); }));
        }
        return wait;
    }

    klot::runtime::Run& run_;
    Figures& figures_;
};

void BM_SnapshotTakeAndRestore(benchmark::State& state) {
    const auto script = rally_script();
    Figures figures;
    for (auto _ : state) {
        klot::runtime::Options options;
        options.display = klot::runtime::Display::headless;
        klot::runtime::Run run(options);
        klot::session::BackendOptions backend;
        backend.session.script = script;
        backend.session.check_fields = [&run] {
            return klot::runtime::check_fields(run.game_state());
        };
        run.play(std::make_unique<TimingHost>(backend, run, figures));
    }
    state.counters["screen_copy_us"] = figures.copy * 1e6;
    state.counters["take_times_screen_copy"] = figures.take / figures.copy;
    state.counters["restore_times_screen_copy"] = figures.restore / figures.copy;
}
BENCHMARK(BM_SnapshotTakeAndRestore)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
