// Text printed again over itself is left alone, which keeps a frame's rows clean; printed
// over pixels that anything else touched, or in another colour, it is drawn again.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "services/screen_and_boxes.h"
#include "services/text_output.h"
#include "support/test_platform.h"

namespace klot::testing {
namespace {

using services::Real;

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
    screen().take_dirty_rows();
    const auto before = screen().pixels();
    print_score_at_top(7);
    EXPECT_TRUE(screen().take_dirty_rows().empty());
    EXPECT_EQ(screen().pixels(), before);
}

struct Disturbance {
    const char* name;
    std::function<void()> apply;
};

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
    const auto reprinted = screen().pixels();

    ServicesTest::TearDown();
    ServicesTest::SetUp();
    enter_graphics_mode();
    GetParam().apply();
    print_score_at_top(7);
    EXPECT_EQ(reprinted, screen().pixels());
}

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
                                      services::set_first_point(41, 8);
                                      services::set_second_point(41, 8);
                                      services::fill_box(1, -1, 2);
                                  }},
                      Disturbance{"a_cleared_screen", [] { services::clear_screen(-1); }},
                      Disturbance{"another_colour", [] { services::select_colour(3); }},
                      Disturbance{"another_number_there",
                                  [] {
                                      services::locate_cursor(1, 5);
                                      services::print_number(8);
                                  }}),
    [](const auto& test) { return std::string{test.param.name}; });

} // namespace
} // namespace klot::testing
