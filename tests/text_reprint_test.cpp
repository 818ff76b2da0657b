// Text printed again over itself is left alone, which keeps a frame's rows clean; printed
// over pixels that anything else touched, or in another colour, it is drawn again.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "services/machine.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"
#include "support/test_platform.h"

namespace klot::testing {
namespace {

using services::Real;

// Each test starts in graphics mode with a fresh platform. The score " 7 " covers columns 5 to 7
// of row 1, which is x = 32 to 55, with the digit at x = 40 to 47; the disturbances below are
// placed around these cells.
class TextReprintTest : public ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        enter_graphics_mode();
    }
    void print_score_at_top(Real score) {
        services::locate_cursor(1, 5);
        services::print_number(score);
    }
    platform::Framebuffer& screen() { return platform.screen(); }
};

TEST_F(TextReprintTest, TheSameTextAgainWritesNothing) {
    print_score_at_top(7);
    // Taking the dirty rows also clears them. Without this call the rows of the first print would
    // still be reported after the second.
    screen().take_dirty_rows();
    const auto before = screen().pixels();
    print_score_at_top(7);
    // Equal pixels alone would prove little, since drawing the same text again gives the same
    // picture; the empty list of rows shows that nothing was written.
    EXPECT_TRUE(screen().take_dirty_rows().empty());
    EXPECT_EQ(screen().pixels(), before);
}

struct Disturbance {
    const char* name;
    std::function<void()> apply;
};

// GoogleTest finds this overload by its name and prints the case's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const Disturbance& row, std::ostream* out) {
    *out << row.name;
}

class TextReprintAfterTest : public TextReprintTest,
                             public ::testing::WithParamInterface<Disturbance> {};

// Whatever happened in between, the reprint leaves exactly what a first print leaves.
TEST_P(TextReprintAfterTest, ReprintShowsTheTextAsAFirstPrintWould) {
    print_score_at_top(7);
    GetParam().apply();
    print_score_at_top(7);
    // A copy, because the screen is set up anew before the comparison.
    const auto reprinted = screen().pixels();
    const services::TextCursor cursor = services::text_cursor();

    // Starting over by hand gives a machine that has not printed yet, so the print after the same
    // disturbance is a true first one. The calls name ServicesTest and so bypass this fixture's
    // SetUp, which is why graphics mode is entered again here.
    ServicesTest::TearDown();
    ServicesTest::SetUp();
    enter_graphics_mode();
    GetParam().apply();
    print_score_at_top(7);
    EXPECT_EQ(reprinted, screen().pixels());
    EXPECT_EQ(cursor.row, services::text_cursor().row);
    EXPECT_EQ(cursor.column, services::text_cursor().column);
}

// The cases cover pixels changed under the text, a changed colour, and other prints in the same
// row or the same cells.
INSTANTIATE_TEST_SUITE_P(
    Disturbances, TextReprintAfterTest,
    ::testing::Values(Disturbance{"a_box_over_the_digits",
                                  [] {
                                      services::set_first_point(30, 2);
                                      services::set_second_point(60, 12);
                                      services::fill_box(4, -1, 2);
                                  }},
                      Disturbance{"one_pixel_in_the_cell",
                                  [] {
                                      // A single point, x = 41 and y = 8, inside the digit's cell.
                                      services::set_first_point(41, 8);
                                      services::set_second_point(41, 8);
                                      services::fill_box(1, -1, 2);
                                  }},
                      Disturbance{"a_cleared_screen", [] { services::clear_screen(-1); }},
                      Disturbance{"another_colour", [] { services::select_colour(3); }},
                      Disturbance{"another_text_colour",
                                  [] { services::graphics().foreground_colour = 9; }},
                      Disturbance{"the_other_score_in_the_row",
                                  [] {
                                      services::locate_cursor(1, 72);
                                      services::print_number(3);
                                  }},
                      Disturbance{"two_more_numbers_in_the_row",
                                  [] {
                                      // Together with the score this makes three numbers in one
                                      // row.
                                      for (int column : {30, 50}) {
                                          services::locate_cursor(1, column);
                                          services::print_number(3);
                                      }
                                  }},
                      Disturbance{"a_text_over_the_digits",
                                  [] {
                                      // Column 6 holds the digit, so only the middle one of the
                                      // three cells is replaced.
                                      services::locate_cursor(1, 6);
                                      services::print_text("9");
                                  }},
                      Disturbance{"the_digits_as_a_text",
                                  [] {
                                      // The same characters in the same cells, but printed as text
                                      // rather than as a number.
                                      services::locate_cursor(1, 5);
                                      services::print_text(" 7 ");
                                  }},
                      Disturbance{"the_number_one_cell_on",
                                  [] {
                                      // Shifted by one cell, this overlaps columns 6 and 7 and
                                      // leaves the old blank in column 5.
                                      services::locate_cursor(1, 6);
                                      services::print_number(7);
                                  }},
                      Disturbance{"another_number_there",
                                  [] {
                                      services::locate_cursor(1, 5);
                                      services::print_number(8);
                                  }}),
    [](const auto& test) { return std::string{test.param.name}; });

} // namespace
} // namespace klot::testing
