/*
 * Carries pixels out to the page's script and pad states in, through functions on Module.klotPage.
 * Pixels go as RGBA bytes and pads as a flat run of integers, both in the module's own memory,
 * which the script reads or fills through views. What the script returns is clamped before use.
 */
#include "backends/web/page_hooks.h"

#include <algorithm>
#include <array>

#include <emscripten.h>

namespace klot::backends {

namespace {

constexpr std::size_t RGBA_ROW = std::size_t{platform::SCREEN_WIDTH} * 4;

EM_JS(void, page_show, (const std::uint8_t* rgba, int first_row, int rows),
      { Module.klotPage.show(HEAPU8.subarray(rgba, rgba + rows * 640 * 4), first_row, rows); });
EM_JS(int, page_hidden, (), { return Module.klotPage.hidden() ? 1 : 0; });
// The connected pads, PAD_FIELDS numbers each (see PadReading), at most max of them.
EM_JS(int, page_read_pads, (int* out, int max),
      { return Module.klotPage.readPads(HEAP32.subarray(out >> 2, (out >> 2) + max * 6)); });
// The script text in page_read_pads cannot see this constant and spells out the 6 itself, so the
// two must change together.
constexpr int PAD_FIELDS = 6;
constexpr int MAX_PADS = 8;

} // namespace

void show_on_page(platform::Framebuffer& screen, std::vector<std::uint8_t>& rgba) {
    const platform::Framebuffer::RowRange rows = screen.take_dirty_rows();
    if (rows.empty()) {
        return;
    }
    // The 255 fills just the bytes that are added. The loop below writes three bytes of every
    // four, which leaves the alpha opaque.
    rgba.resize(RGBA_ROW * platform::SCREEN_HEIGHT, 255);
    const auto& palette = screen.palette();
    for (int y = rows.first; y <= rows.last; ++y) {
        std::uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * RGBA_ROW;
        for (const std::uint8_t colour : screen.row(y)) {
            // The mask keeps the index within 0 to 15.
            const platform::Rgb6 level = palette[colour & 15];
            out[0] = platform::level_to_8bit(level.red);
            out[1] = platform::level_to_8bit(level.green);
            out[2] = platform::level_to_8bit(level.blue);
            out += 4;
        }
    }
    page_show(rgba.data() + static_cast<std::size_t>(rows.first) * RGBA_ROW, rows.first,
              rows.last - rows.first + 1);
}

bool page_is_hidden() {
    return page_hidden() != 0;
}

std::vector<PadReading> read_pads() {
    std::array<int, std::size_t{PAD_FIELDS} * MAX_PADS> fields{};
    const int count = std::clamp(page_read_pads(fields.data(), MAX_PADS), 0, MAX_PADS);
    std::vector<PadReading> readings;
    for (int i = 0; i < count; ++i) {
        // Pad i starts at i * 6, so pad 2 has fields 12 to 17, in PadReading's order.
        const int* pad = fields.data() + std::ptrdiff_t{i} * PAD_FIELDS;
        readings.push_back({pad[0], pad[1] != 0, pad[2] != 0, std::clamp(pad[3], -32768, 32767),
                            pad[4] != 0, pad[5] != 0});
    }
    return readings;
}

} // namespace klot::backends
