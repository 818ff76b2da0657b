/*
 * Draws the help box in layers: a filled rectangle for the border, a smaller one of paper over it,
 * then the heading and one row for each help line. The height follows the help table, while the
 * place and width are fixed.
 */
#include "backends/start/help_overlay.h"

#include <string>

#include "backends/start/help_text.h"
#include "backends/start/start_drawing.h"
#include "services/font_8x16.h"
#include "services/text_output.h"

namespace klot::start {

namespace {

constexpr std::string_view OVERLAY_HEADING = "keys of a match - any key goes back to the game";
constexpr int BORDER = 2; // pixels

} // namespace

void draw_help_over(platform::Framebuffer& screen) {
    using services::GLYPH_HEIGHT;
    using services::GLYPH_WIDTH;
    // The heading and the blank row below it make the 2. Twelve help lines give 14, and with a
    // blank row above and below the box takes 16 rows, 7 to 22.
    const int text_rows = static_cast<int>(help_lines().size()) + 2;
    // Text columns count from 1 and pixels from 0, hence the - 1.
    const int left = (OVERLAY_LEFT_COLUMN - 1) * GLYPH_WIDTH;
    const int top = (OVERLAY_TOP_ROW - 1) * GLYPH_HEIGHT;
    const int width = OVERLAY_COLUMNS * GLYPH_WIDTH;
    const int height = (text_rows + 2) * GLYPH_HEIGHT;
    screen.fill_rect(left - BORDER, top - BORDER, width + 2 * BORDER, height + 2 * BORDER,
                     TITLE_INK);
    screen.fill_rect(left, top, width, height, PAPER);
    const int column = OVERLAY_LEFT_COLUMN + 2;
    services::draw_text(screen, OVERLAY_TOP_ROW + 1, column, OVERLAY_HEADING, HEADING_INK);
    int row = OVERLAY_TOP_ROW + 3;
    for (const HelpLine& line : help_lines()) {
        services::draw_text(screen, row, column, line.keys, SELECTED_INK);
        services::draw_text(screen, row, column + HELP_DOES_COLUMN - 1, line.does, ITEM_INK);
        ++row;
    }
}

} // namespace klot::start
