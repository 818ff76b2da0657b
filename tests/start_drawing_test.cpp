/*
 * Draws the start screen and the help overlay into a framebuffer and reads the pixels back. Text
 * is checked cell by cell against the game's own font, so a wrong letter, ink, background or
 * position counts as a mismatch. Rows and columns of text count from 1, while pixels count from 0.
 * The start screen is moved to the state under test by commands before it is drawn, and the
 * overlay is drawn over a patterned picture that must come back unchanged.
 */
#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "backends/start/help_overlay.h"
#include "backends/start/help_text.h"
#include "backends/start/start_drawing.h"
#include "services/font_8x16.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"

namespace {

using klot::platform::Framebuffer;
using klot::services::GLYPH_HEIGHT;
using klot::services::GLYPH_WIDTH;
using klot::start::Choices;
using klot::start::Command;
using klot::start::StartScreen;

// Whether the cell at a text row and column shows the character in ink on paper.
bool cell_shows(const Framebuffer& screen, int row, int column, char character, std::uint8_t ink) {
    const klot::services::Glyph& glyph =
        klot::services::glyph_of(static_cast<std::uint8_t>(character));
    for (int y = 0; y < GLYPH_HEIGHT; ++y) {
        for (int x = 0; x < GLYPH_WIDTH; ++x) {
            // The highest of a glyph row's bits is its leftmost pixel: with a width of 8, x 0
            // tests bit 7 and x 7 tests bit 0. The cell at row 2, column 3 starts at pixel (16,
            // 16).
            const bool inked = (glyph[y] >> (GLYPH_WIDTH - 1 - x) & 1) != 0;
            const std::uint8_t expected = inked ? ink : klot::start::PAPER;
            if (screen.pixel((column - 1) * GLYPH_WIDTH + x, (row - 1) * GLYPH_HEIGHT + y) !=
                expected) {
                return false;
            }
        }
    }
    return true;
}

// Character i is looked for at column + i on the same row, so the text is not followed onto
// another row; an empty text shows anywhere.
bool text_shows(const Framebuffer& screen, int row, int column, std::string_view text,
                std::uint8_t ink) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!cell_shows(screen, row, column + static_cast<int>(i), text[i], ink)) {
            return false;
        }
    }
    return true;
}

Framebuffer drawn(const StartScreen& screen) {
    Framebuffer out;
    // Colour 9 is laid down first so that a pixel left undrawn can be told from a drawn one.
    out.fill_all(9);
    klot::start::draw_start_screen(screen, out);
    return out;
}

TEST(StartDrawing, TheTitleAndTheItemsInTheGamesFontAndColours) {
    const StartScreen screen{Choices{}};
    const Framebuffer out = drawn(screen);
    EXPECT_EQ(out.palette()[14].red, klot::services::DEFAULT_PALETTE[14].red);
    EXPECT_TRUE(
        text_shows(out, klot::start::TITLE_ROW, 32, "Z U B I - K L O T", klot::start::TITLE_INK));
    // The marker's two cells stand left of LINE_COLUMN, so checking from column - 2 covers the
    // marker, or the blanks in its place, along with the text.
    const int column = klot::start::LINE_COLUMN;
    EXPECT_TRUE(text_shows(out, screen.row_of_line(0), column - 2, "> two players here",
                           klot::start::SELECTED_INK));
    EXPECT_TRUE(text_shows(out, screen.row_of_line(1), column - 2, "  against the computer",
                           klot::start::ITEM_INK));
    EXPECT_TRUE(text_shows(out, screen.row_of_line(3), column, "watch a recording",
                           klot::start::DISABLED_INK));
    std::set<std::uint8_t> colours(out.pixels().begin(), out.pixels().end());
    EXPECT_EQ(colours.count(9), 0U) << "the whole screen is drawn";
}

TEST(StartDrawing, TheMarkerFollowsTheCursorAndTheReasonShows) {
    StartScreen screen{Choices{}};
    for (int i = 0; i < 3; ++i) {
        screen.handle(Command::down);
    }
    const Framebuffer out = drawn(screen);
    const int column = klot::start::LINE_COLUMN;
    EXPECT_TRUE(cell_shows(out, screen.row_of_line(0), column - 2, ' ', klot::start::PAPER));
    EXPECT_TRUE(cell_shows(out, screen.row_of_line(3), column - 2, '>', klot::start::SELECTED_INK));
    const std::string& reason = screen.message();
    ASSERT_FALSE(reason.empty());
    // The reason is centred in 80 columns counted from 1: 20 characters start at (80 - 20) / 2 + 1
    // = 31 and end at 50.
    EXPECT_TRUE(text_shows(out, klot::start::MESSAGE_ROW,
                           (80 - static_cast<int>(reason.size())) / 2 + 1, reason,
                           klot::start::MESSAGE_INK));
}

TEST(StartDrawing, ALongListOfRecordingsSaysHowManyMoreAreAboveAndBelow) {
    klot::start::Offer offer;
    offer.watching = true;
    for (int i = 0; i < 200; ++i) {
        offer.recordings.push_back({"/r/" + std::to_string(i) + ".rec"});
        offer.recording_labels.push_back("match " + std::to_string(i));
    }
    StartScreen screen{Choices{}, std::nullopt, offer};
    for (const Command command : {Command::down, Command::down, Command::down, Command::choose}) {
        screen.handle(command);
    }
    for (int i = 0; i < 20; ++i) {
        screen.handle(Command::down); // match 20, the last in sight
    }
    const Framebuffer out = drawn(screen);
    const int column = klot::start::HELP_COLUMN;
    const int first = klot::start::FIRST_LINE_ROW;
    // The list takes 19 rows: the path, 17 rows of matches and counts, and back. With 6 hidden
    // above, matches 6 to 20 fill 15 rows and 200 - 21 = 179 are left below.
    EXPECT_TRUE(text_shows(out, first + 1, column, "^ 6 more above", klot::start::DISABLED_INK));
    EXPECT_TRUE(text_shows(out, first + 2, column, "match 6", klot::start::ITEM_INK));
    EXPECT_TRUE(text_shows(out, first + 16, column - 2, "> match 20", klot::start::SELECTED_INK));
    EXPECT_TRUE(text_shows(out, first + 17, column, "v 179 more below", klot::start::DISABLED_INK));
    EXPECT_TRUE(text_shows(out, first + 18, column, "back", klot::start::ITEM_INK));
    EXPECT_EQ(first + 18, klot::start::MESSAGE_ROW - 1) << "the list ends above the message";
}

TEST(StartDrawing, TextPastTheRowsEndIsLeftOut) {
    Framebuffer out;
    out.fill_all(3);
    // Columns 78, 79 and 80 are the last three, so a, b and c fit and the rest is dropped.
    klot::services::draw_text(out, 30, 78, "abcdef", 15);
    EXPECT_TRUE(text_shows(out, 30, 78, "abc", 15));
    EXPECT_EQ(out.pixel(0, 0), 3);
    // Row 31 is below the 30 text rows of 480 pixels, and column 0 lies left of the first.
    klot::services::draw_text(out, 31, 1, "x", 15);
    klot::services::draw_text(out, 1, 0, "x", 15);
    EXPECT_EQ(out.pixel(0, 0), 3) << "outside the screen nothing is drawn";
}

} // namespace

namespace {

TEST(HelpOverlay, TheKeysShowOverThePictureAndThePictureComesBackWhole) {
    Framebuffer game;
    for (int y = 0; y < klot::platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < klot::platform::SCREEN_WIDTH; x += 7) {
            game.set_pixel(x, y, static_cast<std::uint8_t>((x + y) % 16));
        }
    }
    game.set_palette(klot::services::DEFAULT_PALETTE);
    const Framebuffer before = game;
    klot::start::draw_help_over(game);
    const int row = klot::start::OVERLAY_TOP_ROW + 3;
    const int column = klot::start::OVERLAY_LEFT_COLUMN + 2;
    EXPECT_TRUE(text_shows(game, row, column, "a / z", klot::start::SELECTED_INK));
    // HELP_DOES_COLUMN counts from 1 at the box's inner margin, hence the - 1.
    EXPECT_TRUE(text_shows(game, row, column + klot::start::HELP_DOES_COLUMN - 1,
                           "left paddle up / down", klot::start::ITEM_INK));
    EXPECT_EQ(game.pixel(0, 0), before.pixel(0, 0)) << "the corners of the picture still show";
    EXPECT_EQ(game.pixel(639, 479), before.pixel(639, 479));
    for (const klot::start::HelpLine& line : klot::start::help_lines()) {
        EXPECT_LE(klot::start::HELP_DOES_COLUMN - 1 + static_cast<int>(line.does.size()),
                  klot::start::OVERLAY_COLUMNS - 4)
            << line.does << ": inside the box, a margin of two cells either side";
    }
    game.restore(before);
    EXPECT_EQ(game.pixels(), before.pixels());
}

} // namespace
