// Frames per second of the headless game, beside a baseline that only writes the bytes a frame
// changes on the screen, measured in the same run.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/framebuffer.h"
#include "runtime/entry.h"

namespace {

constexpr std::uint64_t LONG_RUN_FRAMES = 2'000'000;
constexpr std::uint64_t MATCH_FRAMES = 36'000; // ten minutes at the start pace
constexpr int BALL_SIDE = 21;
constexpr int SCORE_CELLS_WIDTH = 3 * 8; // " 0 ": three cells of the 8 x 16 font
constexpr int CELL_HEIGHT = 16;

double baseline_seconds_per_frame = 0;

std::string scratch_path(const char* name) {
    return "/tmp/klot-game-bench-" + std::to_string(::getpid()) + "-" + name;
}

// A key that is not the game's every few frames: it ends the title and each point's pause,
// and the rally frames read and ignore it. Paddle and pace keys now and then keep it a match.
void write_script(const std::string& path, std::uint64_t frames, std::uint64_t every) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("0 key space\n", file);
    const char* keys[] = {"x", "a", "x", "up", "x", "z", "x", "down"};
    std::uint64_t i = 0;
    for (std::uint64_t poll = every; poll < frames; poll += every, ++i) {
        std::fprintf(file, "%llu key %s\n", static_cast<unsigned long long>(poll), keys[i % 8]);
    }
    std::fclose(file);
}

// Runs the program in a forked child exactly as the klot binary runs it, its bells and
// messages sent to /dev/null. Returns the child's exit status.
int run_klot(const std::vector<std::string>& arguments) {
    pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>("klot")};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::_exit(klot::runtime::run(static_cast<int>(argv.size() - 1), argv.data()));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void time_runs(benchmark::State& state, const std::vector<std::string>& arguments,
               std::uint64_t frames) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (run_klot(arguments) != 0) {
            state.SkipWithError("klot did not end with exit status 0");
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds += took.count();
    }
    const double per_frame = seconds / static_cast<double>(frames * state.iterations());
    state.counters["frames_per_second"] = 1 / per_frame;
    if (baseline_seconds_per_frame > 0) {
        state.counters["times_baseline"] = per_frame / baseline_seconds_per_frame;
    }
}

// What a frame writes, and nothing else: the ball's square erased and stamped, two scores.
void BM_FrameBytesBaseline(benchmark::State& state) {
    std::vector<std::uint8_t> screen(klot::platform::SCREEN_WIDTH * klot::platform::SCREEN_HEIGHT);
    auto row = [&](int x, int y) { return screen.data() + y * klot::platform::SCREEN_WIDTH + x; };
    double seconds = 0;
    for (auto _ : state) {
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
        state.SetIterationTime(took.count());
        seconds += took.count();
    }
    baseline_seconds_per_frame =
        seconds / static_cast<double>(LONG_RUN_FRAMES * state.iterations());
    state.counters["frames_per_second"] = 1 / baseline_seconds_per_frame;
}
BENCHMARK(BM_FrameBytesBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HeadlessLongRun(benchmark::State& state) {
    const std::string script = scratch_path("long.txt");
    write_script(script, LONG_RUN_FRAMES, 50);
    time_runs(state,
              {"--headless", "--clock", "12:00:00.50", "--script", script, "--max-frames",
               std::to_string(LONG_RUN_FRAMES)},
              LONG_RUN_FRAMES);
    std::remove(script.c_str());
}
BENCHMARK(BM_HeadlessLongRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A recorded match of 36,000 frames played back.
void BM_ReplayMatch(benchmark::State& state) {
    const std::string script = scratch_path("match.txt");
    const std::string recording = scratch_path("recording.txt");
    write_script(script, MATCH_FRAMES, 13);
    const std::string frames = std::to_string(MATCH_FRAMES);
    if (run_klot({"--headless", "--clock", "12:00:00.50", "--script", script, "--record", recording,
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
