/*
 * Times box fills, image puts and screen clears, with plain memset or memcpy baselines over areas
 * of the same size. The service benchmarks share the one machine from graphics_machine(), so each
 * draws over the pixels left by those before it, while the baselines touch only plain_screen.
 * Images are captured before the timed loops, so only the drawing calls and the setting of their
 * points are measured.
 */
#include <array>
#include <cstring>

#include <benchmark/benchmark.h>

#include "bench_machine.h"

#include "platform/platform.h"
#include "services/image_blocks.h"
#include "services/machine.h"
#include "services/screen_and_boxes.h"

namespace {

using namespace klot;
using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;

using bench::graphics_machine;

// The baselines write the same bytes into a plain buffer of the screen's size, one library
// call a row: sizes are read from a volatile so the compiler cannot turn the calls into stores.
template <typename T> T opaque(T value) {
    volatile T copy = value;
    return copy;
}

std::array<std::uint8_t, SCREEN_WIDTH * SCREEN_HEIGHT> plain_screen;

void fill_rows_baseline(benchmark::State& state, int left, int top, int width, int height) {
    // Read once, outside the timed loop, so the volatile access adds nothing to the figure.
    const std::size_t bytes = opaque(static_cast<std::size_t>(width));
    for (auto _ : state) {
        for (int y = top; y < top + height; ++y) {
            std::memset(plain_screen.data() + y * SCREEN_WIDTH + left, 1, bytes);
        }
        // Makes the compiler assume the buffer is read here; without it, stores that nothing reads
        // could be dropped.
        benchmark::ClobberMemory();
    }
}

void fill_box_at(benchmark::State& state, float x1, float y1, float x2, float y2) {
    // Has to come before the drawing calls, since the first call sets the screen mode; later calls
    // return the same machine.
    graphics_machine();
    for (auto _ : state) {
        services::set_first_point(x1, y1);
        services::set_second_point(x2, y2);
        services::fill_box(1, -1, static_cast<std::int16_t>(services::BoxKind::filled));
        benchmark::ClobberMemory();
    }
}

void BM_FillBoxBall(benchmark::State& state) {
    fill_box_at(state, 310, 230, 330, 250);
}
void BM_FillBoxBallBaseline(benchmark::State& state) {
    // Box corners are inclusive: 310 to 330 is 21 columns and 230 to 250 is 21 rows.
    fill_rows_baseline(state, 310, 230, 21, 21);
}
void BM_FillBoxPaddle(benchmark::State& state) {
    fill_box_at(state, 0, 190, 1, 290);
}
void BM_FillBoxPaddleBaseline(benchmark::State& state) {
    // Columns 0 to 1 and rows 190 to 290 make 101 calls of only 2 bytes, so call overhead weighs
    // heavily here.
    fill_rows_baseline(state, 0, 190, 2, 101);
}

void BM_PutImageBallAtX2(benchmark::State& state) {
    graphics_machine();
    static std::array<services::Real, 501> ball_image{};
    services::set_first_point(310, 230);
    services::set_second_point(330, 250);
    services::capture_image(ball_image);
    for (auto _ : state) {
        services::set_first_point(2, 230);
        services::put_image(ball_image, services::PutAction::put_replace);
        benchmark::ClobberMemory();
    }
}

// Two blocks of different colours put in turn, so that no put finds the block it decoded
// last: what a put costs when its block has changed since the one before.
void BM_PutImageBallChangedEachTime(benchmark::State& state) {
    graphics_machine();
    static std::array<std::array<services::Real, 501>, 2> ball_images{};
    for (std::size_t i = 0; i < ball_images.size(); ++i) {
        services::set_first_point(310, 230);
        services::set_second_point(330, 250);
        // Colours 1 and 2, so the two captured blocks differ.
        services::fill_box(static_cast<std::int16_t>(i + 1), -1,
                           static_cast<std::int16_t>(services::BoxKind::filled));
        services::set_first_point(310, 230);
        services::set_second_point(330, 250);
        services::capture_image(ball_images[i]);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        services::set_first_point(2, 230);
        services::put_image(ball_images[next], services::PutAction::put_replace);
        // Flips between 0 and 1, so consecutive puts never use the same block.
        next ^= 1;
        benchmark::ClobberMemory();
    }
}

void BM_PutImageBallAtX2Baseline(benchmark::State& state) {
    static std::array<std::uint8_t, 21 * 21> block{};
    const std::size_t width = opaque(std::size_t{21});
    for (auto _ : state) {
        for (int row = 0; row < 21; ++row) {
            std::memcpy(plain_screen.data() + (230 + row) * SCREEN_WIDTH + 2,
                        block.data() + row * 21, width);
        }
        benchmark::ClobberMemory();
    }
}

void BM_ClearScreen(benchmark::State& state) {
    graphics_machine();
    for (auto _ : state) {
        services::clear_screen(-1);
        benchmark::ClobberMemory();
    }
}

void BM_ClearScreenBaseline(benchmark::State& state) {
    for (auto _ : state) {
        // Rows lie end to end without gaps, so one call covers the screen.
        std::memset(plain_screen.data(), 0, plain_screen.size());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_FillBoxBall);
BENCHMARK(BM_FillBoxBallBaseline);
BENCHMARK(BM_FillBoxPaddle);
BENCHMARK(BM_FillBoxPaddleBaseline);
BENCHMARK(BM_PutImageBallAtX2);
BENCHMARK(BM_PutImageBallChangedEachTime);
BENCHMARK(BM_PutImageBallAtX2Baseline);
BENCHMARK(BM_ClearScreen);
BENCHMARK(BM_ClearScreenBaseline);
