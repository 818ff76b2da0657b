/*
 * Paints the start screen afresh from a StartScreen, keeping no state between calls. The
 * background comes first, since it wipes the picture, and the texts go over it. Lines and their
 * rows are asked of the screen, which uses the same rows to find the line under the pointer.
 */
#include "backends/start/start_drawing.h"

#include <string>

#include "services/screen_and_boxes.h"
#include "services/text_output.h"

namespace klot::start {

namespace {

constexpr std::string_view TITLE = "Z U B I - K L O T";
constexpr std::string_view FOOTER = "arrows choose, Enter takes, Escape goes back";

// The column that centres a text on the 80 columns of a row.
int centred(std::string_view text) {
    // Columns count from 1, hence the + 1: the title's 17 characters start at (80 - 17) / 2 + 1 =
    // 32.
    return (services::TEXT_COLUMNS - static_cast<int>(text.size())) / 2 + 1;
}

void draw_centred(platform::Framebuffer& out, int row, std::string_view text, std::uint8_t ink) {
    services::draw_text(out, row, centred(text), text, ink);
}

// Disabled wins over selected, so on a greyed item only the marker shows where the cursor is.
std::uint8_t ink_of(const Line& line, bool selected) {
    if (!line.item) {
        return line.enabled ? TEXT_INK : DISABLED_INK; // a list's lines of more are grey
    }
    if (!line.enabled) {
        return DISABLED_INK;
    }
    return selected ? SELECTED_INK : ITEM_INK;
}

} // namespace

void draw_start_screen(const StartScreen& screen, platform::Framebuffer& out) {
    out.set_palette(services::DEFAULT_PALETTE);
    out.fill_all(PAPER);
    draw_centred(out, TITLE_ROW, TITLE, TITLE_INK);
    draw_centred(out, HEADING_ROW, screen.heading(), HEADING_INK);
    const std::vector<Line> lines = screen.lines();
    const bool wide = screen.page() == Page::help || screen.page() == Page::watch;
    const int column = wide ? HELP_COLUMN : LINE_COLUMN;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const Line& line = lines[static_cast<std::size_t>(i)];
        const bool selected = i == screen.cursor();
        const int row = screen.row_of_line(i);
        if (selected) {
            // The marker goes into the columns before the line, 22 and 23 for a line at 24, so the
            // text does not shift when it is selected.
            services::draw_text(out, row, column - static_cast<int>(MARKER.size()), MARKER,
                                SELECTED_INK);
        }
        services::draw_text(out, row, column, line.text, ink_of(line, selected));
    }
    draw_centred(out, MESSAGE_ROW, screen.message(), MESSAGE_INK);
    draw_centred(out, FOOTER_ROW, FOOTER, DISABLED_INK);
}

} // namespace klot::start
