#pragma once

#include <optional>
#include <string_view>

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

TextCursor text_cursor();
// Row 1, column 1: what set_screen_mode and clear_screen leave.
void home_text_cursor();

void locate_cursor(std::optional<int> row, std::optional<int> column,
                   std::optional<int> cursor_visible = std::nullopt,
                   std::optional<int> first_scan_line = std::nullopt,
                   std::optional<int> last_scan_line = std::nullopt);
void print_text(std::string_view text);
void print_number(Real value);
// The standard number form: a sign character (blank or "-") and the number.
Text format_number(Real value);

} // namespace klot::services
