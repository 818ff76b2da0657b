#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/framebuffer.h"
#include "services/keyboard_and_texts.h"
#include "services/real.h"

namespace klot::services {

constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 30;
constexpr int TEXT_WINDOW_LAST_ROW = 29;

struct TextCursor {
    int row = 1;    // 1 to 30
    int column = 1; // 1 to 81; 81 means the row is full
};

// What the text output last drew in each cell of the graphics screen, so that a cell
// printed again with the same character and colour over untouched pixels is left as it is:
// the game reprints both scores every frame.
struct DrawnCells {
    // A number printed in the row, where it fitted: printed again at the same place in the
    // same colour over untouched pixels, it is not even formatted.
    struct Number {
        std::uint32_t band_writes = 0; // the screen's count for the band after printing it
        std::uint32_t value_bits = 0;
        std::uint16_t code = 0; // as in the cells, for the character 0; 0: no number
        std::uint8_t column = 0;
    };
    struct Row {
        std::uint32_t band_writes = 0; // the screen's count for the row's band after drawing
        std::array<std::uint16_t, TEXT_COLUMNS> cells{}; // colour and character + 1; 0: unknown
        std::array<Number, 2> numbers{};                 // the game prints two scores in one row
        std::uint8_t older_number = 0;
    };
    std::array<Row, TEXT_ROWS> rows{};
};

TextCursor text_cursor();
// Row 1, column 1: what set_screen_mode and clear_screen leave.
void home_text_cursor();

void locate_cursor(std::optional<int> row, std::optional<int> column,
                   std::optional<int> cursor_visible = std::nullopt,
                   std::optional<int> first_scan_line = std::nullopt,
                   std::optional<int> last_scan_line = std::nullopt);
// The place alone, as nearly every call gives it: the same checks, without the optionals.
void locate_cursor(int row, int column);
void print_text(std::string_view text);
void print_number(Real value);
// Draws text into a screen of its own in the game's font, ink on black, from a text row and
// column (1-based, as the cursor's); what does not fit the row is left out. It touches no
// machine, so a screen that is not the game's can show text as the game does.
void draw_text(platform::Framebuffer& screen, int row, int column, std::string_view text,
               std::uint8_t colour);
// The standard number form: a sign character (blank or "-") and the number.
Text format_number(Real value);

} // namespace klot::services
