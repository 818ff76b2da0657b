/*
 * Compares the screen with a copy of what was last shown and returns rectangles covering the tiles
 * that differ. Each tile row in the given range is compared and copied, then its changed tiles are
 * joined into runs, which may extend rectangles from the row above. Without a known picture, or
 * under a new palette, the whole screen is returned instead.
 */
#include "backends/live/changed_area.h"

#include <algorithm>
#include <cstring>

namespace klot::backends {

namespace {

constexpr int TILE = ChangedArea::TILE;
constexpr int TILE_COLUMNS = platform::SCREEN_WIDTH / TILE;
// Tiles must fit exactly, or the pixels past the last whole tile of a row would never be compared.
static_assert(platform::SCREEN_WIDTH % TILE == 0 && platform::SCREEN_HEIGHT % TILE == 0);

using TileRow = std::array<bool, TILE_COLUMNS>;

// Marks the tiles of one tile row whose pixels in rows [first, last] differ, and copies
// those rows into shown.
void compare_rows(const platform::Framebuffer& screen, int first, int last,
                  platform::Framebuffer::Pixels& shown, TileRow& changed) {
    for (int y = first; y <= last; ++y) {
        const std::uint8_t* now = screen.row(y).data();
        std::uint8_t* was = shown.data() + static_cast<std::size_t>(y) * platform::SCREEN_WIDTH;
        if (std::memcmp(now, was, platform::SCREEN_WIDTH) == 0) {
            continue;
        }
        for (std::size_t column = 0; column < TILE_COLUMNS; ++column) {
            const std::size_t offset = column * TILE;
            // Marks add up over the rows of a tile, so a later equal row does not clear one; a
            // tile already marked is not compared again.
            changed[column] = changed[column] || std::memcmp(now + offset, was + offset, TILE) != 0;
        }
        // The copy waits until all tiles of the row are compared, as copying earlier would hide
        // the differences.
        std::memcpy(was, now, platform::SCREEN_WIDTH);
    }
}

// Runs of changed tiles in one tile row, as rectangles; a run that continues one of the row
// above with the same columns makes that one taller.
void add_runs(const TileRow& changed, int tile_row, std::vector<ScreenRect>& rects) {
    // The loop has no step of its own, because the run found below moves the column past its end.
    for (int column = 0; column < TILE_COLUMNS;) {
        if (!changed[column]) {
            ++column;
            continue;
        }
        const int start = column;
        while (column < TILE_COLUMNS && changed[column]) {
            ++column;
        }
        const ScreenRect run{start * TILE, tile_row * TILE, (column - start) * TILE, TILE};
        // Tile rows arrive from top to bottom, so a rectangle ending at this run's top can simply
        // grow. Changed columns 3 and 4 in tile rows 2 and 3 give one rectangle at x 48, y 32, 32
        // wide and 32 high.
        auto above = std::find_if(rects.begin(), rects.end(), [&](const ScreenRect& rect) {
            return rect.x == run.x && rect.width == run.width && rect.y + rect.height == run.y;
        });
        if (above != rects.end()) {
            above->height += TILE;
        } else {
            rects.push_back(run);
        }
    }
}

} // namespace

std::vector<ScreenRect> ChangedArea::take(const platform::Framebuffer& screen,
                                          platform::Framebuffer::RowRange rows) {
    const auto& palette = screen.palette();
    // A new palette changes the picture without changing any pixel byte, so it is tested before
    // the early return for an empty range.
    const bool same_palette = std::equal(
        palette.begin(), palette.end(), palette_.begin(), [](const auto& a, const auto& b) {
            return a.red == b.red && a.green == b.green && a.blue == b.blue;
        });
    if (!known_ || !same_palette) {
        shown_ = screen.pixels();
        palette_ = palette;
        known_ = true;
        return {{0, 0, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT}};
    }
    std::vector<ScreenRect> rects;
    if (rows.empty()) {
        return rects;
    }
    for (int tile_row = rows.first / TILE; tile_row <= rows.last / TILE; ++tile_row) {
        TileRow changed{};
        // Only the given rows are compared: rows 20 to 40 become 20 to 31 in tile row 1 and 32 to
        // 40 in tile row 2. A difference outside them stays unseen until a later range covers it.
        const int first = std::max(rows.first, tile_row * TILE);
        const int last = std::min(rows.last, tile_row * TILE + TILE - 1);
        compare_rows(screen, first, last, shown_, changed);
        add_runs(changed, tile_row, rects);
    }
    return rects;
}

} // namespace klot::backends
