/*
 * Checks the shapes in the 8 by 16 font through glyph_of, one byte to a pixel row. The tests look
 * at rules that the whole set must keep, such as which codes have ink, where letters stand and
 * which rows stay blank, and so allow a glyph to be redrawn. Only "L" has some of its rows
 * compared bit by bit, to fix the direction of the bits.
 */
#include <algorithm>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "services/font_8x16.h"

namespace {

using klot::services::Glyph;
using klot::services::GLYPH_HEIGHT;
using klot::services::glyph_of;

constexpr int FIRST_PRINTABLE = 32;
constexpr int LAST_PRINTABLE = 126;
// Rows count from 0 at the top, so rows 12 to 14 are left for descenders and row 15 stays blank.
constexpr int BASELINE_ROW = 11;

bool has_ink(const Glyph& glyph) {
    return std::any_of(glyph.begin(), glyph.end(), [](std::uint8_t row) { return row != 0; });
}

// A blank glyph gives -1, which fails both baseline checks below.
int lowest_ink_row(const Glyph& glyph) {
    for (int row = GLYPH_HEIGHT - 1; row >= 0; --row) {
        if (glyph[row] != 0) {
            return row;
        }
    }
    return -1;
}

std::string name_of(int code) {
    return "code " + std::to_string(code) + " '" + char(code) + "'";
}

TEST(Font, PrintableCharactersHaveInkAndTheRestAreBlank) {
    for (int code = 0; code < 256; ++code) {
        // The comparison is strict because code 32, the space, must be blank like the codes from
        // 127 up.
        const bool printable = code > FIRST_PRINTABLE && code <= LAST_PRINTABLE;
        EXPECT_EQ(has_ink(glyph_of(static_cast<std::uint8_t>(code))), printable) << name_of(code);
    }
}

TEST(Font, PrintableGlyphsArePairwiseDistinct) {
    // Starts at the space, so a printable character left blank would also be caught as its double.
    for (int a = FIRST_PRINTABLE; a <= LAST_PRINTABLE; ++a) {
        for (int b = a + 1; b <= LAST_PRINTABLE; ++b) {
            EXPECT_NE(glyph_of(static_cast<std::uint8_t>(a)),
                      glyph_of(static_cast<std::uint8_t>(b)))
                << name_of(a) << " and " << name_of(b);
        }
    }
}

TEST(Font, LettersAndDigitsStandOnOneBaselineAndOnlyFiveLettersDescend) {
    const std::string on_baseline = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefhiklmnorstuvwxz";
    for (char c : on_baseline) {
        EXPECT_EQ(lowest_ink_row(glyph_of(static_cast<std::uint8_t>(c))), BASELINE_ROW) << c;
    }
    for (char c : std::string("gjpqy")) {
        EXPECT_GT(lowest_ink_row(glyph_of(static_cast<std::uint8_t>(c))), BASELINE_ROW) << c;
    }
}

TEST(Font, TopAndBottomRowsStayBlankSoThatTextRowsNeverTouch) {
    for (int code = FIRST_PRINTABLE; code <= LAST_PRINTABLE; ++code) {
        const Glyph& glyph = glyph_of(static_cast<std::uint8_t>(code));
        // With the first and last rows both blank, two empty pixel rows separate lines of text.
        EXPECT_EQ(glyph[0], 0) << name_of(code);
        EXPECT_EQ(glyph[GLYPH_HEIGHT - 1], 0) << name_of(code);
    }
}

TEST(Font, GlyphBitsReadFromTheLeft) {
    // "L": a stem in the leftmost column and a foot seven pixels wide.
    const Glyph& glyph = glyph_of('L');
    // The highest bit is the leftmost pixel. The foot leaves the lowest bit clear, which keeps a
    // gap before the next character.
    EXPECT_EQ(glyph[2], 0b1000'0000);
    EXPECT_EQ(glyph[BASELINE_ROW], 0b1111'1110);
}

} // namespace
