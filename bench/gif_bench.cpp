// --export-gif of a one-minute match between two computer players, beside the baseline of the
// same minute's screens kept raw (640 x 480 bytes a frame): the GIF's size, the ratio, the time.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "timed_runs.h"

namespace {

constexpr int MINUTE_FRAMES = 60 * 60; // at the start speed of 60 frames a second
constexpr double RAW_FRAME_BYTES = 640.0 * 480.0;

std::string scratch(const std::string& name) {
    return "/tmp/klot-gif-bench-" + std::to_string(::getpid()) + "-" + name;
}

// Made once: the computer plays both paddles at its best level, so the ball is mostly in play.
const std::string& minute_recording() {
    static const std::string path = [] {
        const std::string recording = scratch("minute.txt");
        std::remove(recording.c_str());
        klot::bench::run_process({KLOT_BINARY, "--headless", "--clock", "12:00:00.00", "--computer",
                                  "both", "--level", "5", "--max-frames",
                                  std::to_string(MINUTE_FRAMES), "--record", recording});
        return recording;
    }();
    return path;
}

void BM_ExportMinuteGif(benchmark::State& state) {
    const std::string gif = scratch("minute.gif");
    klot::bench::time_process(state,
                              {KLOT_BINARY, "--export-gif", gif, "--script", minute_recording()});
    struct stat info {};
    if (::stat(gif.c_str(), &info) == 0) {
        const double raw = MINUTE_FRAMES * RAW_FRAME_BYTES;
        state.counters["gif_bytes"] = static_cast<double>(info.st_size); // 1 MB at most
        state.counters["raw_bytes"] = raw;
        state.counters["gif_to_raw"] = static_cast<double>(info.st_size) / raw;
    }
    std::remove(gif.c_str());
    std::remove(minute_recording().c_str());
}
BENCHMARK(BM_ExportMinuteGif)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
