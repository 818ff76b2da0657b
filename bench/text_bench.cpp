#include <array>
#include <cstring>

#include <benchmark/benchmark.h>

#include "bench_machine.h"

#include "platform/platform.h"
#include "services/machine.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"

namespace {

using namespace klot;
using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;

void enter_graphics_screen() {
    bench::graphics_machine();
}

// A 3-digit score prints as " 123 ": five cells of 8 x 16, 640 pixels.
constexpr int SCORE_CELLS = 5;
constexpr int CELL_WIDTH = 8;
constexpr int CELL_HEIGHT = 16;
constexpr int SCORE_LEFT = 4 * CELL_WIDTH; // column 5

// What the game does for a score in every frame: place the cursor, then print.
void BM_PrintNumberScore(benchmark::State& state) {
    enter_graphics_screen();
    for (auto _ : state) {
        services::locate_cursor(1, 5);
        services::print_number(123.0F);
        benchmark::ClobberMemory();
    }
}

// The baseline writes the same 640 pixels into a plain buffer of the screen's size, one
// library call a row: the width passes through DoNotOptimize so no call becomes plain stores.
std::array<std::uint8_t, SCREEN_WIDTH * SCREEN_HEIGHT> plain_screen;

void BM_PrintNumberScoreBaseline(benchmark::State& state) {
    int width = SCORE_CELLS * CELL_WIDTH;
    for (auto _ : state) {
        benchmark::DoNotOptimize(width);
        for (int y = 0; y < CELL_HEIGHT; ++y) {
            std::memset(plain_screen.data() + y * SCREEN_WIDTH + SCORE_LEFT, 15,
                        static_cast<std::size_t>(width));
        }
        benchmark::ClobberMemory();
    }
}

// The number form alone, for the share of the print that is not pixels.
void BM_FormatNumberScore(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(services::format_number(123.0F));
    }
}

} // namespace

BENCHMARK(BM_PrintNumberScore);
BENCHMARK(BM_PrintNumberScoreBaseline);
BENCHMARK(BM_FormatNumberScore);
