// Peak resident memory of --script and --verify against the length of the file they read,
// for files of 1 MB, 100 MB and 1 GB written at run time, beside the peak of a recording of
// a few seconds measured in the same run. The exit status is shown too: a file may be refused.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_process.h"

namespace {

constexpr std::int64_t MEGABYTE = 1'000'000;
constexpr std::uint64_t FRAMES_A_SECOND = 60;
// A comment this long after each check line: a gigabyte then plays in seconds, not days.
constexpr std::size_t COMMENT_BYTES = 4000;

std::string scratch(const std::string& name) {
    return "/tmp/klot-length-bench-" + std::to_string(::getpid()) + "-" + name;
}

long file_size(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

// A script of keys every third frame, so that the rally goes on, for this many frames.
void write_keys(const std::string& path, std::uint64_t frames) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs("0 key space\n", file);
    for (std::uint64_t frame = 1; frame < frames; frame += 3) {
        std::fprintf(file, "%llu key %s\n", static_cast<unsigned long long>(frame),
                     frame % 2 == 0 ? "a" : "down");
    }
    std::fclose(file);
}

// A recording of about bytes: keys played and recorded, and a long comment after every check
// line of the recording, so that a gigabyte plays in seconds, not days.
void write_recording(const std::string& path, std::int64_t bytes) {
    const std::string keys = path + ".keys";
    const std::string plain = path + ".plain";
    const std::uint64_t seconds = static_cast<std::uint64_t>(bytes) / (COMMENT_BYTES + 1000) + 1;
    write_keys(keys, seconds * FRAMES_A_SECOND);
    klot::bench::run_process({KLOT_BINARY, "--headless", "--clock", "12:00:00.50", "--script", keys,
                              "--max-frames", std::to_string(seconds * FRAMES_A_SECOND), "--record",
                              plain});
    std::FILE* in = std::fopen(plain.c_str(), "r");
    std::FILE* out = std::fopen(path.c_str(), "w");
    const std::string comment = "# " + std::string(COMMENT_BYTES, 'x') + "\n";
    std::vector<char> line(8192);
    while (std::fgets(line.data(), static_cast<int>(line.size()), in) != nullptr) {
        std::fputs(line.data(), out);
        if (std::string_view{line.data()}.find(" check ") != std::string_view::npos) {
            std::fputs(comment.c_str(), out);
        }
    }
    std::fclose(in);
    std::fclose(out);
    std::remove(keys.c_str());
    std::remove(plain.c_str());
}

long peak_kb(const std::vector<std::string>& arguments, int& status) {
    const klot::bench::Finished finished = klot::bench::run_process(arguments);
    status = finished.status;
    return finished.max_resident_kb;
}

void measure(benchmark::State& state, const char* mode) {
    const std::string path = scratch("recording.txt");
    const std::string small = scratch("small.txt");
    write_recording(path, state.range(0) * MEGABYTE);
    write_recording(small, 1000);
    int status = 0;
    int small_status = 0;
    long peak = 0;
    long baseline = 0;
    for (auto _ : state) {
        baseline = peak_kb({KLOT_BINARY, "--headless", mode, small}, small_status);
        peak = peak_kb({KLOT_BINARY, "--headless", mode, path}, status);
    }
    state.counters["file_mb"] = static_cast<double>(file_size(path)) / MEGABYTE;
    state.counters["peak_resident_mb"] = static_cast<double>(peak) * 1024 / MEGABYTE;
    state.counters["short_peak_mb"] = static_cast<double>(baseline) * 1024 / MEGABYTE;
    state.counters["times_short"] = baseline > 0 ? static_cast<double>(peak) / baseline : 0;
    state.counters["exit_status"] = status;
    std::remove(path.c_str());
    std::remove(small.c_str());
    if (small_status != 0) {
        state.SkipWithError("the short recording did not end with exit status 0");
    }
}

void file_sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1)->Arg(100)->Arg(1000)->ArgName("mb")->Iterations(1)->Unit(benchmark::kSecond);
}

void BM_PlayScriptOfLength(benchmark::State& state) {
    measure(state, "--script");
}
BENCHMARK(BM_PlayScriptOfLength)->Apply(file_sizes);

void BM_VerifyRecordingOfLength(benchmark::State& state) {
    measure(state, "--verify");
}
BENCHMARK(BM_VerifyRecordingOfLength)->Apply(file_sizes);

} // namespace
