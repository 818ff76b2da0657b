// Frames per second of the headless game, beside a baseline that only writes the bytes a frame
// changes on the screen, measured in the same run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "game/game.h"
#include "game/game_state.h"
#include "platform/framebuffer.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "runtime/entry.h"
#include "runtime/options.h"
#include "runtime/program.h"

namespace {

constexpr std::uint64_t LONG_RUN_FRAMES = 2'000'000;
constexpr std::uint64_t MATCH_FRAMES = 36'000; // ten minutes at the start pace
constexpr int BALL_SIDE = 21;
constexpr int SCORE_CELLS_WIDTH = 3 * 8; // " 0 ": three cells of the 8 x 16 font
constexpr int CELL_HEIGHT = 16;
constexpr const char* CLOCK = "12:00:00.50";

std::string scratch_path(const char* name) {
    return "/tmp/klot-game-bench-" + std::to_string(::getpid()) + "-" + name;
}

// Both players at once: each frame, the paddle the ball is heading for moves toward it, so
// the rally goes on for ever. Every key it presses is written down as a script line, which
// a headless run plays back to the same frames.
class AutopilotPlatform : public klot::platform::Platform {
  public:
    AutopilotPlatform(std::uint64_t frames, const std::string& script_path,
                      const klot::game::GameState& state)
        : frames_(frames), script_(std::fopen(script_path.c_str(), "w")), state_(state) {}

    bool open_display() override { return true; }
    void close_display() override { std::fclose(script_); }
    klot::platform::WaitEnd wait_key_down(std::uint32_t) override {
        press("space");
        return klot::platform::WaitEnd::key_down;
    }
    klot::platform::Flow let_time_pass(double) override { return klot::platform::Flow::go_on; }
    klot::platform::TimeOfDay time_of_day() override { return {12, 0, 0, 50}; }

  protected:
    klot::platform::Flow deliver_due_events() override {
        if (frames() >= frames_) {
            return klot::platform::Flow::quit;
        }
        const klot::game::GameState& g = state_;
        const bool left = g.ball_dx < 0;
        const float paddle = left ? g.left_paddle_y : g.right_paddle_y;
        const float ball = g.ball_y + g.ball_dy;
        if (ball < paddle - 25) {
            press(left ? "a" : "up");
        } else if (ball > paddle + 25) {
            press(left ? "z" : "down");
        }
        return klot::platform::Flow::go_on;
    }

  private:
    void press(const char* name) {
        keys().push(*klot::platform::key_from_name(name)->entry);
        std::fprintf(script_, "%llu key %s\n", static_cast<unsigned long long>(frames()), name);
    }

    std::uint64_t frames_;
    std::FILE* script_;
    const klot::game::GameState& state_;
};

// Runs a program in a forked child, its bells and messages sent to /dev/null; returns the
// child's exit status.
template <typename Body> int run_child(Body body) {
    pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        body();
        ::_exit(99); // the program ends through its own exit
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// klot with these arguments, exactly as the binary runs it.
int run_klot(const std::vector<std::string>& arguments) {
    return run_child([&] {
        std::vector<char*> argv{const_cast<char*>("klot")};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::_exit(klot::runtime::run(static_cast<int>(argv.size() - 1), argv.data()));
    });
}

// Plays frames with the autopilot and leaves its keys in script_path and its end state in
// state_path.
bool write_rally_script(std::uint64_t frames, const std::string& script_path,
                        const std::string& state_path) {
    return run_child([&] {
               klot::runtime::Options options;
               options.display = klot::runtime::Display::headless;
               options.state_path = state_path;
               klot::runtime::Run run(options);
               ::_exit(run.play(
                   std::make_unique<AutopilotPlatform>(frames, script_path, run.game_state())));
           }) == 0;
}

std::string read_all(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, got);
        }
        std::fclose(file);
    }
    return text;
}

// Figures and ratios take the quickest of a benchmark's runs: a busy machine only ever adds
// time, and the other programs on a shared one come and go within a run.
double quicker(double best, double seconds) {
    return best == 0 || seconds < best ? seconds : best;
}

// What a rally frame writes, and nothing else, for LONG_RUN_FRAMES frames: the ball's square
// erased and stamped, and the two scores. Its seconds.
double frame_bytes_seconds() {
    std::vector<std::uint8_t> screen(klot::platform::SCREEN_WIDTH * klot::platform::SCREEN_HEIGHT);
    auto row = [&](int x, int y) { return screen.data() + y * klot::platform::SCREEN_WIDTH + x; };
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t frame = 0; frame < LONG_RUN_FRAMES; ++frame) {
        const int x = static_cast<int>(frame % 600);
        const int y = static_cast<int>(frame % 440) + 20;
        for (int line = 0; line < BALL_SIDE; ++line) {
            std::memset(row(x, y + line), 0, BALL_SIDE);
            std::memset(row(x + 1, y + line + 1), 4, BALL_SIDE);
        }
        for (int line = 0; line < CELL_HEIGHT; ++line) {
            std::memset(row(32, line), 0, SCORE_CELLS_WIDTH);
            std::memset(row(568, line), 0, SCORE_CELLS_WIDTH);
        }
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

// Times klot once an iteration, and the baseline beside each run, so that both meet the
// same load.
void time_runs(benchmark::State& state, const std::vector<std::string>& arguments,
               std::uint64_t frames) {
    double best = 0;
    double best_baseline = 0;
    for (auto _ : state) {
        best_baseline = quicker(best_baseline, frame_bytes_seconds());
        const auto start = std::chrono::steady_clock::now();
        if (run_klot(arguments) != 0) {
            state.SkipWithError("klot did not end with exit status 0");
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        best = quicker(best, took.count());
    }
    const double per_frame = best / static_cast<double>(frames);
    state.counters["frames_per_second"] = 1 / per_frame;
    state.counters["times_baseline"] =
        per_frame / (best_baseline / static_cast<double>(LONG_RUN_FRAMES));
}

void BM_FrameBytesBaseline(benchmark::State& state) {
    double best = 0;
    for (auto _ : state) {
        const double took = frame_bytes_seconds();
        state.SetIterationTime(took);
        best = quicker(best, took);
    }
    state.counters["frames_per_second"] = static_cast<double>(LONG_RUN_FRAMES) / best;
}
BENCHMARK(BM_FrameBytesBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// Two million frames of one rally that never ends, played back from a script. With
// KLOT_RALLY_SCRIPT set, the script is written to that path and kept, for profiling runs.
void BM_HeadlessRally(benchmark::State& state) {
    const char* kept = std::getenv("KLOT_RALLY_SCRIPT");
    const std::string script = kept != nullptr ? std::string(kept) : scratch_path("rally.txt");
    const std::string expected = scratch_path("expected.json");
    const std::string played = scratch_path("played.json");
    if (!write_rally_script(LONG_RUN_FRAMES, script, expected)) {
        state.SkipWithError("the autopilot's rally did not run");
        return;
    }
    const std::string frames = std::to_string(LONG_RUN_FRAMES);
    time_runs(state,
              {"--headless", "--clock", CLOCK, "--script", script, "--max-frames", frames,
               "--state", played},
              LONG_RUN_FRAMES);
    const std::string end_state = read_all(played);
    if (end_state != read_all(expected) ||
        end_state.find("\"left_score\": 0,") == std::string::npos ||
        end_state.find("\"right_score\": 0,") == std::string::npos) {
        state.SkipWithError("the script did not keep the rally going");
    }
    if (kept == nullptr) {
        std::remove(script.c_str());
    }
    std::remove(expected.c_str());
    std::remove(played.c_str());
}
BENCHMARK(BM_HeadlessRally)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// A key every few frames, paddles and pace now and then: a match with points and pauses.
void write_match_script(const std::string& path, std::uint64_t frames) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("0 key space\n", file);
    const char* keys[] = {"x", "a", "x", "up", "+", "z", "x", "down", "-"};
    std::uint64_t i = 0;
    for (std::uint64_t frame = 13; frame < frames; frame += 13, ++i) {
        std::fprintf(file, "%llu key %s\n", static_cast<unsigned long long>(frame), keys[i % 9]);
    }
    std::fclose(file);
}

// A recorded match of 36,000 frames played back.
void BM_ReplayMatch(benchmark::State& state) {
    const std::string script = scratch_path("match.txt");
    const std::string recording = scratch_path("recording.txt");
    write_match_script(script, MATCH_FRAMES);
    const std::string frames = std::to_string(MATCH_FRAMES);
    if (run_klot({"--headless", "--clock", CLOCK, "--script", script, "--record", recording,
                  "--max-frames", frames}) != 0) {
        state.SkipWithError("the match could not be recorded");
        return;
    }
    time_runs(state, {"--headless", "--script", recording, "--max-frames", frames}, MATCH_FRAMES);
    std::remove(script.c_str());
    std::remove(recording.c_str());
}
BENCHMARK(BM_ReplayMatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
