#include "services/text_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "services/bit_cast.h"
#include "services/decimal_text.h"
#include "services/font_8x16.h"
#include "services/machine.h"
#include "services/run_time_error.h"
#include "services/screen_and_boxes.h"

namespace klot::services {

namespace {

constexpr int LAST_CURSOR_COLUMN = TEXT_COLUMNS + 1;
constexpr int LAST_SCAN_LINE = 31;
constexpr std::uint8_t PAPER_COLOUR = 0;
constexpr int SCROLLED_ROWS = TEXT_WINDOW_LAST_ROW - 1;

// A sign character, up to 7 digits, a point and a four-character exponent, and one blank.
constexpr std::size_t NUMBER_TEXT_CAPACITY = 16;

// For each glyph row byte, its 8 pixels as 0xFF (ink) or 0 (paper), leftmost first in memory.
constexpr std::array<std::uint64_t, 256> build_row_masks() {
    std::array<std::uint64_t, 256> masks{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        std::array<std::uint8_t, GLYPH_WIDTH> row{};
        for (int x = 0; x < GLYPH_WIDTH; ++x) {
            row[x] = (bits >> (GLYPH_WIDTH - 1 - x) & 1U) != 0 ? 0xFF : 0x00;
        }
        masks[bits] = services::bit_cast<std::uint64_t>(row);
    }
    return masks;
}
constexpr std::array<std::uint64_t, 256> ROW_MASKS = build_row_masks();

// The start-up text screen has no pixels of ours: printing there only moves the cursor.
bool drawing_pixels(const Machine& m) {
    return m.graphics.mode == MODE_GRAPHICS;
}

// Whether a text of this length fits the cursor's row from the cursor on.
bool fits_in_row(TextCursor cursor, std::size_t length) {
    return length <= static_cast<std::size_t>(LAST_CURSOR_COLUMN - cursor.column);
}

// A glyph without ink: the space, and every code that draws a blank cell.
bool is_blank(const Glyph& glyph) {
    std::array<std::uint64_t, 2> halves;
    std::memcpy(halves.data(), glyph.data(), sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// One character cell from its top left pixel down: each pixel row is one 8-byte store. A
// blank cell, common as the blanks around every number, is all paper without look-ups.
void draw_cell(std::uint8_t* cell, const Glyph& glyph, std::uint64_t ink) {
    constexpr std::uint64_t PAPER_ROW = PAPER_COLOUR * 0x0101010101010101ULL;
    const bool blank = is_blank(glyph);
    for (int line = 0; line < GLYPH_HEIGHT; ++line) {
        const std::uint64_t cell_row = blank ? PAPER_ROW : ROW_MASKS[glyph[line]] & ink;
        std::memcpy(cell + std::ptrdiff_t{line} * platform::SCREEN_WIDTH, &cell_row, GLYPH_WIDTH);
    }
}

static_assert(GLYPH_HEIGHT == platform::BAND_HEIGHT, "a text row is one band of the screen");

// What a cell drawn in a colour records: the colour above the character code, plus 1 so
// that 0 stays "unknown".
std::uint16_t drawn_code(std::uint8_t colour) {
    return static_cast<std::uint16_t>((colour & 0x0F) << 8) + 1;
}

// Whether the cells of the run already show it: drawn so by us, and no pixel of their
// band written since. Forgets a row whose band was written.
bool already_shown(DrawnCells::Row& row, std::uint32_t band_writes, std::string_view run,
                   const std::uint16_t* cells, std::uint16_t code) {
    if (row.band_writes != band_writes) {
        row.cells.fill(0);
        row.band_writes = band_writes;
        return false;
    }
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (cells[i] != code + static_cast<std::uint8_t>(run[i])) {
            return false;
        }
    }
    return true;
}

// Draws characters from the cursor on, all in the cursor's row; cells that already show
// them are not written again.
void draw_run(Machine& m, std::string_view run) {
    const TextCursor cursor = m.cursor;
    platform::Framebuffer& screen = m.host->screen();
    const int band = cursor.row - 1;
    const std::uint8_t colour = m.graphics.foreground_colour;
    const std::uint16_t code = drawn_code(colour);
    DrawnCells::Row& row = m.drawn_cells.rows[static_cast<std::size_t>(band)];
    std::uint16_t* cells = row.cells.data() + (cursor.column - 1);
    if (already_shown(row, screen.band_writes(band), run, cells, code)) {
        return;
    }
    const platform::Framebuffer::RectPixels pixels =
        screen.rect_to_write((cursor.column - 1) * GLYPH_WIDTH, band * GLYPH_HEIGHT,
                             static_cast<int>(run.size()) * GLYPH_WIDTH, GLYPH_HEIGHT);
    const std::uint64_t ink = colour * 0x0101010101010101ULL;
    std::uint8_t* cell = pixels.top_left;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(run[i]);
        draw_cell(cell, glyph_of(c), ink);
        cells[i] = static_cast<std::uint16_t>(code + c);
        cell += GLYPH_WIDTH;
    }
    row.band_writes = screen.band_writes(band);
}

// Rows 2 to 29 move up one text row, row 29 is cleared and row 30 stays as it is.
void scroll_text_window() {
    platform::Framebuffer& screen = host().screen();
    screen.move_rows(GLYPH_HEIGHT, 0, SCROLLED_ROWS * GLYPH_HEIGHT);
    screen.fill_rect(0, SCROLLED_ROWS * GLYPH_HEIGHT, platform::SCREEN_WIDTH, GLYPH_HEIGHT,
                     PAPER_COLOUR);
}

void end_line() {
    TextCursor& cursor = machine().cursor;
    cursor.column = 1;
    if (cursor.row < TEXT_WINDOW_LAST_ROW) {
        ++cursor.row;
        return;
    }
    if (drawing_pixels(machine())) {
        scroll_text_window();
    }
    cursor.row = TEXT_WINDOW_LAST_ROW;
}

void print_line(std::string_view text) {
    Machine& m = machine();
    TextCursor& cursor = m.cursor;
    if (!fits_in_row(cursor, text.size()) && cursor.column != 1) {
        end_line();
    }
    const bool drawing = drawing_pixels(m);
    while (!text.empty()) {
        if (cursor.column == LAST_CURSOR_COLUMN) {
            end_line();
        }
        const std::string_view run =
            text.substr(0, static_cast<std::size_t>(LAST_CURSOR_COLUMN - cursor.column));
        if (drawing) {
            draw_run(m, run);
        }
        cursor.column += static_cast<int>(run.size());
        text.remove_prefix(run.size());
    }
    end_line();
}

bool in_range(std::optional<int> option, int low, int high) {
    return !option || (*option >= low && *option <= high);
}

// |value| = significand * 10^exponent.
struct Decimal {
    std::uint64_t significand;
    int exponent;
};

constexpr std::array<std::uint64_t, 17> POWERS_OF_TEN = [] {
    std::array<std::uint64_t, 17> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

constexpr double SIXTEEN_DIGIT_LIMIT = 1e16;
constexpr int SIGNIFICANT_DIGITS = 7;
constexpr int EXPANSION_DIGITS = 16;

int digit_count(std::uint64_t value) {
    int count = 1;
    while (count < EXPANSION_DIGITS && value >= POWERS_OF_TEN[count]) {
        ++count;
    }
    return count;
}

// The decimal expansion of a finite, non-zero magnitude to 16 significant digits, rounded.
Decimal sixteen_digit_expansion(double magnitude) {
    // Whole numbers below 10^16 are already exact with at most 16 digits.
    if (magnitude < SIXTEEN_DIGIT_LIMIT) {
        const auto whole = static_cast<std::uint64_t>(magnitude);
        if (static_cast<double>(whole) == magnitude) {
            return {whole, 0};
        }
    }
    // Scientific form "d.ddddddddddddddde+xx": exactly rounded, whatever the locale.
    const std::string text = scientific_text(magnitude, EXPANSION_DIGITS - 1);
    std::uint64_t significand = static_cast<std::uint64_t>(text[0] - '0');
    const char* at = text.data() + 2;
    for (; *at != 'e'; ++at) {
        significand = significand * 10 + static_cast<std::uint64_t>(*at - '0');
    }
    int exponent = 0;
    std::from_chars(at + (at[1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    return {significand, exponent - (EXPANSION_DIGITS - 1)};
}

// Rounds to 7 significant digits (a dropped 5 rounds up, carries run left) and drops
// trailing zeros.
Decimal seven_significant_digits(Decimal value) {
    const int count = digit_count(value.significand);
    if (count > SIGNIFICANT_DIGITS) {
        const std::uint64_t scale = POWERS_OF_TEN[count - SIGNIFICANT_DIGITS];
        const bool round_up = value.significand % scale >= scale / 2;
        value.significand = value.significand / scale + (round_up ? 1 : 0);
        value.exponent += count - SIGNIFICANT_DIGITS;
    }
    while (value.significand % 10 == 0) {
        value.significand /= 10;
        ++value.exponent;
    }
    return value;
}

// Builds the number text in a fixed buffer so that printing a score allocates nothing.
class NumberText {
  public:
    void put(char c) { text_[length_++] = c; }
    void put_zeros(int count) {
        for (int i = 0; i < count; ++i) {
            put('0');
        }
    }
    void put_text(std::string_view text) {
        for (char c : text) {
            put(c);
        }
    }
    std::string_view view() const { return {text_.data(), length_}; }

  private:
    std::array<char, NUMBER_TEXT_CAPACITY> text_{};
    std::size_t length_ = 0;
};

void put_exponent(NumberText& out, int exponent) {
    out.put('E');
    out.put(exponent < 0 ? '-' : '+');
    const int magnitude = std::abs(exponent);
    if (magnitude >= 100) {
        out.put(static_cast<char>('0' + magnitude / 100));
    }
    out.put(static_cast<char>('0' + magnitude / 10 % 10));
    out.put(static_cast<char>('0' + magnitude % 10));
}

void put_digit_form(NumberText& out, Decimal value) {
    std::array<char, EXPANSION_DIGITS> digits{};
    const int n = digit_count(value.significand);
    std::uint64_t rest = value.significand;
    for (int i = n - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    const std::string_view all(digits.data(), static_cast<std::size_t>(n));
    const int e = value.exponent;
    const int p = e + n; // digits before the decimal point
    if (std::abs(e) <= SIGNIFICANT_DIGITS && p <= SIGNIFICANT_DIGITS) {
        if (p >= n) {
            out.put_text(all);
            out.put_zeros(p - n);
        } else if (p > 0) {
            out.put_text(all.substr(0, p));
            out.put('.');
            out.put_text(all.substr(p));
        } else {
            out.put('.');
            out.put_zeros(-p);
            out.put_text(all);
        }
        return;
    }
    out.put(all[0]);
    if (n > 1) {
        out.put('.');
        out.put_text(all.substr(1));
    }
    put_exponent(out, p - 1);
}

NumberText number_text(Real value) {
    NumberText out;
    out.put(value < 0 ? '-' : ' '); // negative zero and not-a-number are not below zero
    if (std::isnan(value)) {
        out.put_text("NAN");
    } else if (std::isinf(value)) {
        out.put_text("INF");
    } else if (value == 0) {
        out.put('0');
    } else {
        put_digit_form(out, seven_significant_digits(
                                sixteen_digit_expansion(std::fabs(static_cast<double>(value)))));
    }
    return out;
}

// One of the row's numbers, when it is this value printed at the cursor in the current
// colour and no pixel of its band has been written since: its cells show it as printing would.
bool number_on_screen(const Machine& m, std::uint32_t value_bits) {
    if (!drawing_pixels(m)) {
        return false;
    }
    const int band = m.cursor.row - 1;
    const std::uint32_t band_writes = m.host->screen().band_writes(band);
    const std::uint16_t code = drawn_code(m.graphics.foreground_colour);
    for (const DrawnCells::Number& number :
         m.drawn_cells.rows[static_cast<std::size_t>(band)].numbers) {
        if (number.value_bits == value_bits && number.column == m.cursor.column &&
            number.code == code && number.band_writes == band_writes) {
            return true;
        }
    }
    return false;
}

// Keeps a number printed at `at` that fitted in its row, above the row whose end scrolls: in
// place of the one printed at the same column, or else of the older one.
void remember_number(Machine& m, TextCursor at, std::uint32_t value_bits, std::size_t length) {
    if (!drawing_pixels(m) || !fits_in_row(at, length) || at.row >= TEXT_WINDOW_LAST_ROW) {
        return;
    }
    const int band = at.row - 1;
    DrawnCells::Row& row = m.drawn_cells.rows[static_cast<std::size_t>(band)];
    std::size_t slot = row.older_number;
    if (row.numbers[1 - slot].column == at.column) {
        slot = 1 - slot;
    } else {
        row.older_number = static_cast<std::uint8_t>(1 - slot);
    }
    row.numbers[slot] = {m.host->screen().band_writes(band), value_bits,
                         drawn_code(m.graphics.foreground_colour),
                         static_cast<std::uint8_t>(at.column)};
}

} // namespace

TextCursor text_cursor() {
    return machine().cursor;
}

void home_text_cursor() {
    machine().cursor = TextCursor{};
}

void locate_cursor(std::optional<int> row, std::optional<int> column,
                   std::optional<int> cursor_visible, std::optional<int> first_scan_line,
                   std::optional<int> last_scan_line) {
    count_call(Service::locate_cursor);
    const bool valid =
        in_range(row, 1, TEXT_ROWS) && in_range(column, 1, TEXT_COLUMNS) &&
        in_range(cursor_visible, 0, 1) && in_range(first_scan_line, 0, LAST_SCAN_LINE) &&
        in_range(last_scan_line, 0, LAST_SCAN_LINE) && (first_scan_line || !last_scan_line);
    if (!valid) {
        raise_error(ErrorCode::illegal_function_call, Service::locate_cursor);
    }
    TextCursor& cursor = machine().cursor;
    cursor.row = row.value_or(cursor.row);
    cursor.column = column.value_or(cursor.column);
}

void locate_cursor(int row, int column) {
    count_call(Service::locate_cursor);
    if (!in_range(row, 1, TEXT_ROWS) || !in_range(column, 1, TEXT_COLUMNS)) {
        raise_error(ErrorCode::illegal_function_call, Service::locate_cursor);
    }
    machine().cursor = {row, column};
}

void print_text(std::string_view text) {
    count_call(Service::print_text);
    print_line(text);
}

void print_number(Real value) {
    count_call(Service::print_number);
    Machine& m = machine();
    const auto bits = services::bit_cast<std::uint32_t>(value);
    if (number_on_screen(m, bits)) {
        m.cursor = {m.cursor.row + 1, 1}; // the line end, in a row that does not scroll
        return;
    }
    NumberText text = number_text(value);
    text.put(' ');
    const TextCursor at = m.cursor;
    print_line(text.view());
    remember_number(m, at, bits, text.view().size());
}

Text format_number(Real value) {
    return Text(number_text(value).view());
}

void draw_text(platform::Framebuffer& screen, int row, int column, std::string_view text,
               std::uint8_t colour) {
    if (row < 1 || row > TEXT_ROWS || column < 1 || column > TEXT_COLUMNS) {
        return;
    }
    text = text.substr(
        0, std::min(text.size(), static_cast<std::size_t>(LAST_CURSOR_COLUMN - column)));
    const platform::Framebuffer::RectPixels pixels =
        screen.rect_to_write((column - 1) * GLYPH_WIDTH, (row - 1) * GLYPH_HEIGHT,
                             static_cast<int>(text.size()) * GLYPH_WIDTH, GLYPH_HEIGHT);
    const std::uint64_t ink = (colour & 0x0F) * 0x0101010101010101ULL;
    std::uint8_t* cell = pixels.top_left;
    for (const char c : text) {
        draw_cell(cell, glyph_of(static_cast<std::uint8_t>(c)), ink);
        cell += GLYPH_WIDTH;
    }
}

} // namespace klot::services
