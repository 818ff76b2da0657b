// Presenting a frame converts the indexed screen into the texture's ARGB8888 pixels. The
// baseline copies the same 1.2 MB that a present writes, so the two figures compare directly.
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "backends/sdl/pixel_convert.h"
#include "platform/framebuffer.h"

namespace {

using namespace klot::platform;
using namespace klot::backends;

constexpr std::size_t FRAME_PIXELS = std::size_t{SCREEN_WIDTH} * SCREEN_HEIGHT;
constexpr int PITCH = SCREEN_WIDTH * 4;

// A screen with every colour in use, so no lookup is the same as its neighbour's.
std::unique_ptr<Framebuffer> busy_screen() {
    auto screen = std::make_unique<Framebuffer>();
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            screen->set_pixel(x, y, static_cast<std::uint8_t>((x * 7 + y * 3) % PALETTE_SIZE));
        }
    }
    std::array<Rgb6, PALETTE_SIZE> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto level = static_cast<std::uint8_t>(i * 4);
        palette[i] = {level, static_cast<std::uint8_t>(63 - level), level};
    }
    screen->set_palette(palette);
    return screen;
}

void BM_present_conversion(benchmark::State& state) {
    const auto screen = busy_screen();
    const ArgbPalette palette = argb_palette(screen->palette());
    std::vector<std::uint8_t> texture(FRAME_PIXELS * 4);
    for (auto _ : state) {
        convert_rows(*screen, 0, SCREEN_HEIGHT - 1, palette, texture.data(), PITCH);
        benchmark::DoNotOptimize(texture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texture.size()));
}
BENCHMARK(BM_present_conversion);

// The one-lookup-per-pixel loop that the fast path replaces, for comparison.
void BM_present_conversion_scalar(benchmark::State& state) {
    const auto screen = busy_screen();
    const ArgbPalette palette = argb_palette(screen->palette());
    std::vector<std::uint32_t> texture(FRAME_PIXELS);
    for (auto _ : state) {
        klot::backends::detail::convert_scalar(screen->pixels(), palette, texture.data());
        benchmark::DoNotOptimize(texture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texture.size() * 4));
}
BENCHMARK(BM_present_conversion_scalar);

void BM_baseline_memcpy_frame(benchmark::State& state) {
    std::vector<std::uint8_t> source(FRAME_PIXELS * 4, 0x5A);
    std::vector<std::uint8_t> texture(FRAME_PIXELS * 4);
    for (auto _ : state) {
        std::memcpy(texture.data(), source.data(), texture.size());
        benchmark::DoNotOptimize(texture.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texture.size()));
}
BENCHMARK(BM_baseline_memcpy_frame);

} // namespace
