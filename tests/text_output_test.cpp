/*
 * Prints through the text services and compares the whole screen, pixel by pixel, with a model
 * that the tests paint themselves. A typical test copies the screen into the model, prints,
 * applies the expected effect to the copy with paint_text, paint_cell or scroll_window, and then
 * asks first_difference for a mismatch and expect_cursor for the new position. The copy has to be
 * taken before printing, or it would already hold the result under test. Rows and columns count
 * from 1, pixels from 0.
 */
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/framebuffer.h"
#include "services/font_8x16.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"
#include "support/test_platform.h"

namespace {

using namespace klot;
using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;
using services::TextCursor;
using Pixels = platform::Framebuffer::Pixels;

// The ink expected as long as a test leaves the foreground colour alone.
constexpr std::uint8_t WHITE = 15;
// With cells of 8 x 16 pixels, column 80 ends at x = 639 and row 30 at y = 479.
constexpr int CELL_WIDTH = 8;
constexpr int CELL_HEIGHT = 16;

// Pixels lie row after row in one array. Nothing checks x here: one past the right edge would name
// a pixel of the next line.
std::uint8_t& at(Pixels& pixels, int x, int y) {
    return pixels[static_cast<std::size_t>(y) * SCREEN_WIDTH + static_cast<std::size_t>(x)];
}

// How the cell should look: glyph pixels in the ink colour, every other pixel black.
void paint_cell(Pixels& pixels, int row, int column, std::uint8_t code, std::uint8_t ink = WHITE) {
    const services::Glyph& glyph = services::glyph_of(code);
    for (int y = 0; y < CELL_HEIGHT; ++y) {
        for (int x = 0; x < CELL_WIDTH; ++x) {
            // The top bit of a glyph byte is the leftmost pixel: x = 0 shifts by 7, x = 7 by 0.
            const bool lit = (glyph[y] >> (CELL_WIDTH - 1 - x) & 1) != 0;
            // Unlit pixels are written as 0, not skipped, since printing must replace whatever lay
            // under the cell.
            at(pixels, (column - 1) * CELL_WIDTH + x, (row - 1) * CELL_HEIGHT + y) = lit ? ink : 0;
        }
    }
}

// Lays the text out from (row, column), going on at column 1 of the next row after column 80.
void paint_text(Pixels& pixels, int row, int column, const std::string& text) {
    // The wrap is checked before a character is painted, not after, so text that ends exactly in
    // column 80 does not move on. Scrolling is not modelled: text that would run past the last row
    // has to be cut into steps by the caller, as the scroll cases do.
    for (char c : text) {
        if (column > services::TEXT_COLUMNS) {
            column = 1;
            ++row;
        }
        // The cast keeps codes above 127 from turning negative where char is signed.
        paint_cell(pixels, row, column++, static_cast<std::uint8_t>(c));
    }
}

// Text rows 2 to 29 move up one row, row 29 turns black, row 30 stays.
void scroll_window(Pixels& pixels) {
    for (int y = 0; y < 28 * CELL_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            at(pixels, x, y) = at(pixels, x, y + CELL_HEIGHT);
        }
    }
    for (int y = 28 * CELL_HEIGHT; y < 29 * CELL_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            at(pixels, x, y) = 0;
        }
    }
}

// Empty when the screens agree, otherwise the first pixel that differs.
std::string first_difference(const Pixels& got, const Pixels& want) {
    // A short text instead of a comparison of the arrays keeps a failure readable: one pixel is
    // reported rather than the whole screen.
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * SCREEN_WIDTH + x;
            if (got[i] != want[i]) {
                std::ostringstream out;
                // int{} makes the stream print the colour as a number; a std::uint8_t would come
                // out as a character.
                out << "pixel (" << x << ", " << y << ") is " << int{got[i]} << ", want "
                    << int{want[i]};
                return out.str();
            }
        }
    }
    return {};
}

// The alphabet repeats every 26 letters, which does not divide 80, so wrapped rows start
// differently: in letters(85) the first row starts with A and the second, at index 80, with C.
std::string letters(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += static_cast<char>('A' + i % 26);
    }
    return text;
}

void expect_cursor(int row, int column) {
    const TextCursor cursor = services::text_cursor();
    EXPECT_EQ(cursor.row, row);
    EXPECT_EQ(cursor.column, column);
}

// The base class sets up the platform and must come first; the switch to graphics mode follows
// because on the start-up text screen printing draws nothing.
class TextOutputTest : public klot::testing::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        enter_graphics_mode();
    }
    platform::Framebuffer& screen() { return platform.screen(); }
    // A pattern that differs from row to row and column to column, so moved or
    // overwritten pixels show.
    Pixels paint_pattern() {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                screen().set_pixel(x, y, static_cast<std::uint8_t>((x * 7 + y * 13) % 16));
            }
        }
        // Handed back by value, so the caller can paint its expectations into the copy while the
        // service draws on the real screen.
        return screen().pixels();
    }
};

// drawn_row and drawn_column differ from row and column when the text does not fit into the rest
// of its row. The cursor in after includes the line end that follows the text.
struct PrintCase {
    const char* name;
    int row;
    int column;
    std::string text;
    int drawn_row; // where the first character lands
    int drawn_column;
    TextCursor after;
};

TEST_F(TextOutputTest, TextsFitTheRowOrStartTheNextOne) {
    // Ten letters from column 71 end in column 80 and stay; from column 75 they would need column
    // 84, so they start at column 1 of the next row. Text longer than a row moves down in the same
    // way and then wraps: 85 letters from row 3, column 40 fill row 4, leave five in row 5 and put
    // the cursor in row 6. An empty text still ends its line.
    const PrintCase cases[] = {
        {"title", 11, 33, "Z U B I - K L O T", 11, 33, {12, 1}},
        {"ends in column 80", 5, 71, letters(10), 5, 71, {6, 1}},
        {"too long for column 75", 5, 75, letters(10), 6, 1, {7, 1}},
        {"one character in column 80", 7, 80, "X", 7, 80, {8, 1}},
        {"two characters at column 80", 7, 80, "XY", 8, 1, {9, 1}},
        {"a full row", 3, 1, letters(80), 3, 1, {4, 1}},
        {"85 characters wrap", 3, 1, letters(85), 3, 1, {5, 1}},
        {"85 characters from column 40", 3, 40, letters(85), 4, 1, {6, 1}},
        {"empty text", 4, 10, "", 4, 10, {5, 1}},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels want = paint_pattern();
        services::locate_cursor(c.row, c.column);
        services::print_text(c.text);
        paint_text(want, c.drawn_row, c.drawn_column, c.text);
        EXPECT_EQ(first_difference(screen().pixels(), want), "");
        expect_cursor(c.after.row, c.after.column);
    }
}

// The text in drawn includes the blanks around the number, since they take up cells and overwrite
// what was there.
struct NumberCase {
    int row;
    int column;
    services::Real value;
    std::string drawn;
    int drawn_row;
    int drawn_column;
};

TEST_F(TextOutputTest, NumbersPrintWithATrailingBlank) {
    // A minus sign takes the place of the leading blank. 12345678 has more than seven digits and
    // prints in exponent form; its 14 cells from column 72 would reach column 85, so it moves to
    // row 2.
    const NumberCase cases[] = {
        {1, 5, 0.0F, " 0 ", 1, 5},
        {1, 5, 10.0F, " 10 ", 1, 5},
        {1, 72, 9999999.0F, " 9999999 ", 1, 72}, // nine cells: columns 72 to 80
        {1, 72, 12345678.0F, " 1.234568E+07 ", 2, 1},
        {1, 5, -2.5F, "-2.5 ", 1, 5},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.drawn);
        Pixels want = paint_pattern();
        services::locate_cursor(c.row, c.column);
        services::print_number(c.value);
        paint_text(want, c.drawn_row, c.drawn_column, c.drawn);
        EXPECT_EQ(first_difference(screen().pixels(), want), "");
        // Each of these numbers fits in one row, so the cursor is always at the start of the row
        // below the drawn one.
        expect_cursor(c.drawn_row + 1, 1);
    }
}

// What the model screen goes through: a piece of text drawn at a cell, or one scroll.
struct Step {
    // Real rows start at 1, which leaves 0 free as the mark for a scroll.
    int row; // 0: scroll the window
    int column;
    std::string text;
};

struct ScrollCase {
    const char* name;
    int row;
    int column;
    std::string text;
    std::vector<Step> steps;
};

TEST_F(TextOutputTest, LineEndsInRows29And30ScrollTheWindowAndKeepRow30) {
    const std::string long_text = letters(85);
    // The steps are replayed in order, and the order matters. For the wrap in row 29, the first 80
    // letters are drawn there, a scroll lifts them to row 28, the last five go into the emptied
    // row 29, and the closing line end lifts both rows once more. Text without room at column 75
    // scrolls before it draws anything. Text in row 30 stays there while the rows above it move.
    const ScrollCase cases[] = {
        {"line end in row 28", 28, 1, "AB", {{28, 1, "AB"}}},
        {"line end in row 29", 29, 1, "AB", {{29, 1, "AB"}, {0, 0, ""}}},
        {"line end in row 30", 30, 1, "AB", {{30, 1, "AB"}, {0, 0, ""}}},
        {"wrap in row 29",
         29,
         1,
         long_text,
         {{29, 1, long_text.substr(0, 80)}, {0, 0, ""}, {29, 1, long_text.substr(80)}, {0, 0, ""}}},
        {"no room at column 75 of row 29",
         29,
         75,
         letters(10),
         {{0, 0, ""}, {29, 1, letters(10)}, {0, 0, ""}}},
        {"no room at column 75 of row 30",
         30,
         75,
         letters(10),
         {{0, 0, ""}, {29, 1, letters(10)}, {0, 0, ""}}},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels want = paint_pattern();
        services::locate_cursor(c.row, c.column);
        services::print_text(c.text);
        for (const Step& step : c.steps) {
            if (step.row == 0) {
                scroll_window(want);
            } else {
                paint_text(want, step.row, step.column, step.text);
            }
        }
        EXPECT_EQ(first_difference(screen().pixels(), want), "");
        // Row 29 is as low as a line end takes the cursor, whether the text began in row 28, 29 or
        // 30.
        expect_cursor(29, 1);
    }
}

// A number whose line end scrolls is drawn again each time: what it drew has moved up.
TEST_F(TextOutputTest, ANumberPrintedTwiceInRow29ScrollsTwice) {
    Pixels want = paint_pattern();
    // After both rounds the first 7 stands in row 27 and the second in row 28.
    for (int time = 0; time < 2; ++time) {
        services::locate_cursor(29, 5);
        services::print_number(7.0F);
        paint_text(want, 29, 5, " 7 ");
        scroll_window(want);
    }
    EXPECT_EQ(first_difference(screen().pixels(), want), "");
    expect_cursor(29, 1);
}

// Over a screen of one colour, so that a pixel the scroll forgets shows in every column.
TEST_F(TextOutputTest, AScrollBlanksAllOfRow29AndLeavesRow30) {
    screen().fill_all(9);
    services::locate_cursor(30, 75);
    services::print_text("AB"); // the line end scrolls the window
    Pixels pixels = screen().pixels();
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const int row = y / CELL_HEIGHT + 1;
            // AB fills columns 75 and 76, which is x = 592 to 607. Those cells are left out of the
            // check because their pixels depend on the glyphs.
            const bool printed = row == 30 && x >= 74 * 8 && x < 76 * 8;
            if (!printed) {
                // ASSERT stops at the first wrong pixel; EXPECT could report thousands.
                ASSERT_EQ(at(pixels, x, y), row == 29 ? 0 : 9) << x << ", " << y;
            }
        }
    }
}

TEST_F(TextOutputTest, EveryCodeRewritesItsWholeCellOverGraphics) {
    screen().fill_all(4); // red, as under the ball
    Pixels want = screen().pixels();
    std::string codes;
    for (int code = 0; code < 256; ++code) {
        // Code 0 is part of the string, so its length has to come from size() and not from a
        // terminator.
        codes += static_cast<char>(code);
    }
    services::locate_cursor(1, 1);
    // Slices of 80 fill a row exactly, so each line end leads to column 1 of the next row. The 256
    // codes take three full rows and 16 cells of a fourth; code 200 lands in row 3, column 41.
    for (std::size_t start = 0; start < codes.size(); start += 80) {
        services::print_text(std::string_view(codes).substr(start, 80));
    }
    for (int code = 0; code < 256; ++code) {
        const bool printable = code >= 32 && code <= 126;
        // Control codes and codes above 126 leave a black cell.
        paint_cell(want, code / 80 + 1, code % 80 + 1,
                   static_cast<std::uint8_t>(printable ? code : ' '));
    }
    EXPECT_EQ(first_difference(screen().pixels(), want), "");
}

TEST_F(TextOutputTest, PrintingTheSameScoreAgainGivesTheSamePixels) {
    services::locate_cursor(1, 72);
    services::print_number(1234.0F);
    const Pixels first = screen().pixels();
    // Graphics over the score's cells and around them: only the cells come back.
    Pixels want = first;
    // Two text rows are painted over although the score uses one, so a reprint that reaches below
    // its cells is noticed.
    for (int y = 0; y < 2 * CELL_HEIGHT; ++y) {
        screen().fill_span(0, y, SCREEN_WIDTH, 1);
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            at(want, x, y) = 1;
        }
    }
    paint_text(want, 1, 72, " 1234 ");
    services::locate_cursor(1, 72);
    services::print_number(1234.0F);
    EXPECT_EQ(first_difference(screen().pixels(), want), "");
    // This compares with the first print itself and not with the model. The six cells of the
    // score, columns 72 to 77, are x = 568 to 615.
    for (int y = 0; y < CELL_HEIGHT; ++y) {
        for (int x = 71 * CELL_WIDTH; x < 77 * CELL_WIDTH; ++x) {
            ASSERT_EQ(screen().pixel(x, y), first[static_cast<std::size_t>(y) * SCREEN_WIDTH + x]);
        }
    }
}

TEST_F(TextOutputTest, CharactersTakeTheForegroundColour) {
    // Only the ink follows this colour; paint_cell still expects black around the glyph.
    services::graphics().foreground_colour = 9;
    Pixels want = screen().pixels();
    services::locate_cursor(2, 3);
    services::print_text("K");
    paint_cell(want, 2, 3, 'K', 9);
    EXPECT_EQ(first_difference(screen().pixels(), want), "");
}

// An empty option stands for an argument left out of the call, and error 0 for a call that is
// accepted.
struct LocateCase {
    std::optional<int> row;
    std::optional<int> column;
    std::optional<int> visible;
    std::optional<int> first_line;
    std::optional<int> last_line;
    int error;
    TextCursor after;
};

TEST_F(TextOutputTest, LocateCursorAcceptsOrRefusesEachOption) {
    constexpr std::nullopt_t none = std::nullopt;
    // Away from the edges and unlike the positions asked for, so a refused call that moved the
    // cursor, even by half, would show.
    const TextCursor start{7, 9};
    const LocateCase cases[] = {
        {30, 80, none, none, none, 0, {30, 80}},
        {1, 1, none, none, none, 0, {1, 1}},
        {none, 5, none, none, none, 0, {7, 5}},
        {12, none, none, none, none, 0, {12, 9}},
        {none, none, none, none, none, 0, {7, 9}},
        {0, 5, none, none, none, 5, start},
        {31, 5, none, none, none, 5, start},
        {-1, 5, none, none, none, 5, start},
        {5, 0, none, none, none, 5, start},
        {5, 81, none, none, none, 5, start},
        {3, 4, 0, none, none, 0, {3, 4}},
        {3, 4, 1, 0, 31, 0, {3, 4}},
        {3, 4, none, 7, none, 0, {3, 4}},
        {3, 4, 1, 0, 0, 0, {3, 4}},
        {3, 4, 2, none, none, 5, start},
        {3, 4, -1, none, none, 5, start},
        {3, 4, 1, 32, none, 5, start},
        {3, 4, 1, -1, 5, 5, start},
        {3, 4, 1, 5, 32, 5, start},
        {3, 4, none, none, 7, 5, start}, // a last scan line needs a first one
        {0, 5, 1, 0, 7, 5, start},
    };
    for (const LocateCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.row.value_or(-99) << ", " << c.column.value_or(-99) << ", "
                     << c.visible.value_or(-99) << ", " << c.first_line.value_or(-99) << ", "
                     << c.last_line.value_or(-99));
        // The cursor outlives each case, so it is put back before the next.
        services::locate_cursor(start.row, start.column);
        const Pixels before = screen().pixels();
        EXPECT_EQ(klot::testing::error_code_of([&] {
                      services::locate_cursor(c.row, c.column, c.visible, c.first_line,
                                              c.last_line);
                  }),
                  c.error);
        expect_cursor(c.after.row, c.after.column);
        EXPECT_EQ(first_difference(screen().pixels(), before), "");
    }
}

TEST_F(TextOutputTest, RefusedLocateReportsWhichCallFailed) {
    services::locate_cursor(1, 5);
    services::locate_cursor(1, 72);
    try {
        services::locate_cursor(31, 1);
        FAIL() << "row 31 was accepted";
    } catch (const services::RunTimeError& error) {
        EXPECT_EQ(error.code, 5);
        EXPECT_EQ(error.address.segment,
                  static_cast<std::uint16_t>(services::Service::locate_cursor));
        // Two calls were accepted before this one, so the failing call is the third.
        EXPECT_EQ(error.address.offset, 3);
    }
}

// On the start-up text screen the cursor moves as on the graphics screen but no pixel changes.
class TextScreenPrintTest : public klot::testing::ServicesTest {};

TEST_F(TextScreenPrintTest, PrintingMovesTheCursorAndDrawsNothing) {
    // Filled with a colour other than black, so that even a blank cell or a scroll would show.
    platform.screen().fill_all(5);
    const Pixels before = platform.screen().pixels();
    services::locate_cursor(29, 75);
    // Eleven characters do not fit from column 75 of row 29, so this also takes the path through a
    // line break and a scroll.
    services::print_text("HELLO WORLD");
    services::print_number(7.0F);
    EXPECT_EQ(first_difference(platform.screen().pixels(), before), "");
    expect_cursor(29, 1);
}

} // namespace
