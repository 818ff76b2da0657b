// Peak resident memory of a headless run that plays a large script, as a multiple of the
// script's size on disk: played alone, and played while recording.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_process.h"

namespace {

constexpr std::uint64_t SCRIPT_LINES = 6'000'000; // about 80 MB of key lines

std::string scratch(const char* name) {
    return "/tmp/klot-memory-bench-" + std::to_string(::getpid()) + "-" + name;
}

// A key line every frame, alternating the left paddle's keys so the game stays in play.
long write_script(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("clock 12:00:00.50\n0 key space\n", file);
    for (std::uint64_t line = 1; line <= SCRIPT_LINES; ++line) {
        std::fprintf(file, "%llu ahead %s\n", static_cast<unsigned long long>(line),
                     line % 2 == 0 ? "a" : "z");
    }
    std::fclose(file);
    struct stat info {};
    ::stat(path.c_str(), &info);
    return static_cast<long>(info.st_size);
}

void measure(benchmark::State& state, bool record) {
    const std::string script = scratch("script.txt");
    const std::string recording = scratch("recording.txt");
    const long bytes = write_script(script);
    std::vector<std::string> arguments{KLOT_BINARY, "--headless", "--script", script};
    if (record) {
        arguments.insert(arguments.end(), {"--record", recording});
    }
    long peak_kb = 0;
    for (auto _ : state) {
        const auto finished = klot::bench::run_process(arguments);
        if (finished.status != 0) {
            state.SkipWithError("klot did not end with exit status 0");
            break;
        }
        peak_kb = finished.max_resident_kb;
    }
    state.counters["script_mb"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_resident_mb"] = static_cast<double>(peak_kb) * 1024 / 1e6;
    state.counters["times_script_size"] = static_cast<double>(peak_kb) * 1024 / bytes;
    std::remove(script.c_str());
    std::remove(recording.c_str());
}

void BM_PlayLargeScript(benchmark::State& state) {
    measure(state, false);
}
BENCHMARK(BM_PlayLargeScript)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlayAndRecordLargeScript(benchmark::State& state) {
    measure(state, true);
}
BENCHMARK(BM_PlayAndRecordLargeScript)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
