// What the computer player costs a frame, beside the frame itself measured in the same run:
// a headless frame of a match replayed from its recording, without the computer.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "backends/backends.h"
#include "bench_machine.h"
#include "runtime/court_view.h"
#include "runtime/program.h"
#include "session/computer_player.h"
#include "session/script.h"
#include "session/session.h"

namespace {

using klot::session::BackendOptions;
using klot::session::CourtView;

constexpr std::uint64_t MATCH_FRAMES = 200'000;
constexpr klot::platform::TimeOfDay CLOCK{12, 0, 0, 50};

// Plays the game headless in this process until max_frames, as run; the seconds it took.
double play(klot::runtime::Run& run, const BackendOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    run.play(klot::backends::make_headless_platform(options));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A match of two computers: every court they saw, and the recording of their keys.
struct Match {
    std::vector<CourtView> views;
    std::shared_ptr<const klot::session::Script> recording;
};

const Match& match() {
    static const Match played = [] {
        Match m;
        const std::string path = "/tmp/klot-computer-bench-" + std::to_string(::getpid()) + ".txt";
        BackendOptions options;
        options.session.fixed_clock = CLOCK;
        options.session.max_frames = MATCH_FRAMES;
        options.session.record_path = path;
        options.session.computer.left_level = klot::session::DEFAULT_COMPUTER_LEVEL;
        options.session.computer.right_level = klot::session::MAX_COMPUTER_LEVEL;
        klot::runtime::Run run({});
        options.session.computer.look = [&m, &run] {
            m.views.push_back(klot::runtime::court_view(run.game_state()));
            return m.views.back();
        };
        play(run, options);
        std::ostringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        std::remove(path.c_str());
        auto parsed = klot::session::parse_script(text.str(), path);
        if (auto* script = std::get_if<klot::session::Script>(&parsed)) {
            m.recording = std::make_shared<const klot::session::Script>(std::move(*script));
        }
        return m;
    }();
    return played;
}

double frame_seconds = 0;

// The frame itself: the match replayed from its recording, headless, without the computer.
void BM_ReplayedFrame(benchmark::State& state) {
    const Match& m = match();
    if (!m.recording) {
        state.SkipWithError("the match was not recorded");
        return;
    }
    BackendOptions options;
    options.session.script = m.recording;
    options.session.max_frames = MATCH_FRAMES;
    double seconds = 0;
    for (auto _ : state) {
        klot::runtime::Run run({});
        const double took = play(run, options);
        state.SetIterationTime(took);
        seconds += took;
    }
    frame_seconds = seconds / static_cast<double>(MATCH_FRAMES * state.iterations());
    state.counters["presses_per_frame"] =
        static_cast<double>(m.recording->events) / static_cast<double>(MATCH_FRAMES);
    state.counters["ns_per_frame"] = frame_seconds * 1e9;
}
BENCHMARK(BM_ReplayedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A court view after another from the match, as the computer saw them.
std::function<CourtView()> replayed_views(std::size_t& next) {
    return [&next] { return match().views[next++]; };
}

// One pass over the match's courts per iteration, each with a fresh computer, so that every
// court it sees is the one it would have seen. pass returns the seconds the pass took.
template <typename Pass> void time_passes(benchmark::State& state, Pass pass) {
    double seconds = 0;
    for (auto _ : state) {
        const double took = pass();
        state.SetIterationTime(took);
        seconds += took;
    }
    const double per_frame =
        seconds / static_cast<double>(match().views.size() * state.iterations());
    state.counters["ns_per_frame"] = per_frame * 1e9;
    if (frame_seconds > 0) {
        state.counters["times_frame"] = per_frame / frame_seconds; // goal: at most 0.2
    }
}

template <typename Body> double seconds_of(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The computer's decision alone: it looks at the court and picks its key.
void BM_ComputerDecision(benchmark::State& state) {
    time_passes(state, [] {
        std::size_t next = 0;
        klot::session::ComputerOptions options;
        options.left_level = klot::session::DEFAULT_COMPUTER_LEVEL;
        options.right_level = klot::session::MAX_COMPUTER_LEVEL;
        options.look = replayed_views(next);
        klot::session::ComputerPlayer computer(options, klot::session::computer_seed(CLOCK));
        return seconds_of([&] {
            for (std::size_t i = 0; i < match().views.size(); ++i) {
                benchmark::DoNotOptimize(computer.frame_key(true));
            }
        });
    });
}
BENCHMARK(BM_ComputerDecision)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The computer's whole part of a frame: it looks at the court, decides, and its key goes
// through the session's recorded path into the queue, which the game then empties.
void BM_ComputerPart(benchmark::State& state) {
    std::uint64_t presses = 0;
    time_passes(state, [&presses] {
        klot::bench::BenchPlatform machine;
        std::size_t next = 0;
        klot::session::SessionOptions options;
        options.fixed_clock = CLOCK;
        options.computer.left_level = klot::session::DEFAULT_COMPUTER_LEVEL;
        options.computer.right_level = klot::session::MAX_COMPUTER_LEVEL;
        options.computer.look = replayed_views(next);
        klot::session::Session session(machine, options);
        return seconds_of([&] {
            for (std::size_t i = 0; i < match().views.size(); ++i) {
                benchmark::DoNotOptimize(session.deliver_due_events());
                presses += machine.keys().size();
                machine.keys().clear();
            }
        });
    });
    state.counters["presses_per_frame"] =
        static_cast<double>(presses) /
        static_cast<double>(match().views.size() * state.iterations());
}
BENCHMARK(BM_ComputerPart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
