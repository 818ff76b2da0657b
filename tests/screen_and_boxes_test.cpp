/*
 * Tests the services for points, boxes, colours, clearing and screen modes by calling them and
 * then reading the test platform's framebuffer and the shared graphics() state. A box takes up to
 * three calls in order: the two points are set and stay pending, then fill_box uses them up
 * together with a colour and a kind. One fixture enters the graphics mode before each test, while
 * the other starts on the text screen so that the switch itself can be watched. Refusals arrive as
 * RunTimeError, whose code and address are compared.
 */
#include "services/screen_and_boxes.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "services/text_output.h"
#include "support/test_platform.h"

namespace klot::services {
namespace {

using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;
using testing::error_code_of;

using testing::ILLEGAL_FUNCTION_CALL;
// fill_box takes its kind as a plain 16-bit number, which also lets the tests pass values that are
// no BoxKind.
constexpr std::int16_t FILLED = static_cast<std::int16_t>(BoxKind::filled);

// All four edges belong to the box, so Box{7, 5, 7, 9} is one pixel wide and five high.
struct Box {
    int left, top, right, bottom;
};

// Every pixel inside the box has the colour and every other pixel the background.
::testing::AssertionResult only_box_drawn(const platform::Framebuffer& screen,
                                          std::optional<Box> box, int colour, int background = 0) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            // With no box given, inside is false for all pixels, so std::nullopt asks for a screen
            // of background only.
            const bool inside =
                box && x >= box->left && x <= box->right && y >= box->top && y <= box->bottom;
            const int expected = inside ? colour : background;
            if (screen.pixel(x, y) != expected) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << int(screen.pixel(x, y))
                       << ", expected " << expected;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

bool same_level(platform::Rgb6 a, platform::Rgb6 b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Makes the three calls of one box in the order they need: both points first, then the drawing
// that consumes them. The coordinates are passed on unrounded, so rounding is tested as part of
// the service.
void draw_box(Real x1, Real y1, Real x2, Real y2, std::int16_t colour, std::int16_t kind = FILLED) {
    set_first_point(x1, y1);
    set_second_point(x2, y2);
    fill_box(colour, -1, kind);
}

class ScreenAndBoxesTest : public testing::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        enter_graphics_mode();
    }
    platform::Framebuffer& screen() { return platform.screen(); }
};

// The expected box is already sorted, rounded and clipped. It is empty where no pixel of the shape
// lies on the screen.
struct BoxCase {
    Real x1, y1, x2, y2;
    std::optional<Box> drawn;
};

TEST_F(ScreenAndBoxesTest, FilledBoxCoversBothCornersClippedToTheScreen) {
    // The corners may come in either order on each axis, and clipping cuts the box without moving
    // it: 440 to 540 becomes 440 to 479. In the last case 0.5 rounds to 0, 1.5 to 2, 2.5 to 2 and
    // 3.5 to 4, which gives Box{0, 2, 2, 4}.
    const BoxCase cases[] = {
        {0, 100, 1, 200, Box{0, 100, 1, 200}},         // the paddle: 2 wide, 101 high
        {1, 200, 0, 100, Box{0, 100, 1, 200}},         // corners swapped
        {1, 100, 0, 200, Box{0, 100, 1, 200}},         // corners crossed
        {7, 5, 7, 9, Box{7, 5, 7, 9}},                 // x1 = x2
        {3, 9, 12, 9, Box{3, 9, 12, 9}},               // y1 = y2
        {0, -10, 1, 90, Box{0, 0, 1, 90}},             // left paddle above the top
        {638, 440, 639, 540, Box{638, 440, 639, 479}}, // right paddle below the bottom
        {-20, 100, -10, 200, std::nullopt},            // wholly left of the screen
        {100, -30, 200, -5, std::nullopt},             // wholly above
        {640, 10, 700, 20, std::nullopt},              // wholly right
        {10, 480, 20, 600, std::nullopt},              // wholly below
        {100, -30, 200, 0, Box{100, 0, 200, 0}},       // only its last row on the screen
        {-30, 100, 0, 200, Box{0, 100, 0, 200}},       // only its last column
        {100, 479, 200, 500, Box{100, 479, 200, 479}}, // only its first row
        {639, 100, 700, 200, Box{639, 100, 639, 200}}, // only its first column
        {-5, -5, 700, 500, Box{0, 0, 639, 479}},       // larger than the screen
        {0.5, 1.5, 2.5, 3.5, Box{0, 2, 2, 4}},         // halves go to even
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "box (" << c.x1 << ", " << c.y1 << ")-(" << c.x2 << ", " << c.y2 << ")");
        // The cases share one screen, so the previous box has to go first.
        screen().fill_all(0);
        draw_box(c.x1, c.y1, c.x2, c.y2, 1);
        EXPECT_TRUE(only_box_drawn(screen(), c.drawn, 1));
        // The last point is the second corner as passed, on the screen or not.
        EXPECT_EQ(graphics().last_point,
                  (PixelPoint{round_coordinate(c.x2), round_coordinate(c.y2)}));
        // Both points are used up even when nothing was visible. A point left pending would become
        // a corner of the next box.
        EXPECT_FALSE(graphics().first_point.given);
        EXPECT_FALSE(graphics().second_point.given);
    }
}

TEST_F(ScreenAndBoxesTest, BoxColoursFollowTheColourRule) {
    struct ColourCase {
        std::int16_t argument;
        int drawn;
    };
    // The expected values fit a rule of keeping the low byte and capping it at 15, with -1
    // standing for the foreground colour. So 257 has the low byte 1 and draws 1, -2 has the low
    // byte 254 and draws 15, and -32768 has the low byte 0 and draws 0.
    const ColourCase cases[] = {{16, 15}, {-1, 15}, {4, 4},   {0, 0},     {255, 15},
                                {256, 0}, {257, 1}, {-2, 15}, {-32768, 0}};
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "colour " << c.argument);
        // The background is 7 because a box in colour 0 would not show on a black screen.
        screen().fill_all(7);
        draw_box(10, 10, 11, 11, c.argument);
        EXPECT_TRUE(only_box_drawn(screen(), Box{10, 10, 11, 11}, c.drawn, 7));
    }
}

TEST_F(ScreenAndBoxesTest, MinusOneSelectsTheForegroundColour) {
    // With the default foreground of 15, -1 could not be told from a colour capped at 15. The 9
    // shows that the state is read.
    graphics().foreground_colour = 9;
    select_colour(-1);
    EXPECT_EQ(graphics().drawing_colour, 9);
}

TEST_F(ScreenAndBoxesTest, OutlineDrawsOnlyTheEdgesThatAreOnTheScreen) {
    // The corners are passed bottom right first, so the outline too has to sort them.
    draw_box(14, 13, 10, 10, 2, static_cast<std::int16_t>(BoxKind::outline));
    for (int y = 10; y <= 13; ++y) {
        for (int x = 10; x <= 14; ++x) {
            const bool edge = x == 10 || x == 14 || y == 10 || y == 13;
            EXPECT_EQ(screen().pixel(x, y), edge ? 2 : 0) << x << ", " << y;
        }
    }
    screen().fill_all(0);
    // The left side at x = -5 and the bottom at y = 490 are off the screen. They must vanish, not
    // slide to the border.
    draw_box(-5, 470, 3, 490, 2, static_cast<std::int16_t>(BoxKind::outline));
    for (int y = 466; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x <= 5; ++x) {
            // Only the top row and the right column remain, so (0, 475) has to stay 0 although it
            // lies on the screen's left edge. The loops reach a little past the outline, to catch
            // pixels drawn outside it.
            const bool edge = (x == 3 || y == 470) && x <= 3 && y >= 470;
            EXPECT_EQ(screen().pixel(x, y), edge ? 2 : 0) << x << ", " << y;
        }
    }
}

// The counterpart of the clipped outline: sides at exactly 0, 639 and 479 are still on the screen
// and must be drawn.
TEST_F(ScreenAndBoxesTest, AnOutlineOnTheScreensEdgesDrawsAllFourSides) {
    draw_box(0, 0, 639, 479, 2, static_cast<std::int16_t>(BoxKind::outline));
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const bool edge = x == 0 || x == 639 || y == 0 || y == 479;
            // Stops at the first wrong pixel, since a missing side would otherwise report hundreds
            // of failures.
            ASSERT_EQ(screen().pixel(x, y), edge ? 2 : 0) << x << ", " << y;
        }
    }
}

TEST_F(ScreenAndBoxesTest, LineKindJoinsTheCorners) {
    // The line is horizontal, so its pixels can be checked as a box one row high. It runs from
    // right to left, which shows that the last point is the second corner and not the right end.
    draw_box(20, 5, 10, 5, 4, static_cast<std::int16_t>(BoxKind::line));
    EXPECT_TRUE(only_box_drawn(screen(), Box{10, 5, 20, 5}, 4));
    EXPECT_EQ(graphics().last_point, (PixelPoint{10, 5}));
}

TEST_F(ScreenAndBoxesTest, UnknownBoxKindIsRefusedAndDrawsNothing) {
    for (std::int16_t kind : {-1, 3, 100, -32768}) {
        SCOPED_TRACE(kind);
        // Both points are set anew for each kind, so the kind is the only thing that can be
        // refused.
        set_first_point(1, 1);
        set_second_point(5, 5);
        try {
            fill_box(1, -1, kind);
            ADD_FAILURE() << "no error";
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.code, ILLEGAL_FUNCTION_CALL);
            // The segment of an error's address holds the number of the service that raised it.
            EXPECT_EQ(error.address.segment, static_cast<std::uint16_t>(Service::fill_box));
        }
        EXPECT_TRUE(only_box_drawn(screen(), std::nullopt, 0));
    }
}

TEST_F(ScreenAndBoxesTest, BoxWithoutPendingPointsStartsFromTheLastPoint) {
    draw_box(4, 4, 6, 6, 3);
    // The framebuffer is cleared directly because clear_screen would move the last point to the
    // centre, and this test depends on it staying at (6, 6).
    screen().fill_all(0);
    set_second_point(8, 9);
    // Only the second point was set, so the first corner is the last point, (6, 6), and the box
    // runs from there to (8, 9).
    fill_box(3, -1, FILLED);
    EXPECT_TRUE(only_box_drawn(screen(), Box{6, 6, 8, 9}, 3));
    screen().fill_all(0);
    fill_box(3, -1, FILLED); // neither point pending: a single pixel at the last point
    EXPECT_TRUE(only_box_drawn(screen(), Box{8, 9, 8, 9}, 3));
}

TEST_F(ScreenAndBoxesTest, PointServicesClearTheCircleOptions) {
    for (auto set_point : {&set_first_point, &set_second_point}) {
        // The options are set again for each service, because the service tried before has cleared
        // them.
        graphics().circle_options = {true, 1, true, 2, true, 100, Axis::y};
        set_point(3, 4);
        const CircleOptions& options = graphics().circle_options;
        EXPECT_FALSE(options.start_given || options.end_given || options.aspect_given);
    }
}

TEST_F(ScreenAndBoxesTest, ResolvingAPointRoundsItAndMakesItTheLastPoint) {
    set_first_point(10.5, -3.5);
    // Both halves go to the even neighbour, 10.5 to 10 and -3.5 to -4. The point is not clipped:
    // positions off the screen are kept as they are.
    EXPECT_EQ(resolve_first_point(), (PixelPoint{10, -4}));
    EXPECT_EQ(graphics().last_point, (PixelPoint{10, -4}));
    // Resolving uses the pending point up, so a second resolve falls back to the last point, as
    // the final check shows.
    EXPECT_FALSE(graphics().first_point.given);
    set_second_point(700, 800);
    EXPECT_EQ(resolve_second_point(), (PixelPoint{700, 800}));
    EXPECT_EQ(resolve_first_point(), (PixelPoint{700, 800})); // none pending: the last point
}

TEST(RoundCoordinate, HalvesGoToEvenAndLargeValuesSaturate) {
    struct Case {
        Real value;
        std::int16_t rounded;
    };
    const Real infinity = std::numeric_limits<Real>::infinity();
    // Results are confined to 16 bits: 32767.5 would round to 32768 and is held at 32767, while
    // -32768.5 goes to the even -32768, which fits. 0.49999997 catches rounding done by adding a
    // half, as that sum becomes 1 in single precision. NaN has no nearest integer and gives 0.
    const Case cases[] = {
        {239.5, 240},
        {240.5, 240},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {0.49999997f, 0},
        {-0.6f, -1},
        {638.7f, 639},
        {-60, -60},
        {32767, 32767},
        {-32768, -32768},
        {-0.0f, 0},
        {40000, 32767},
        {32767.5, 32767},
        {-32768.5, -32768},
        {1e9, 32767},
        {-1e9, -32768},
        {infinity, 32767},
        {-infinity, -32768},
        {std::numeric_limits<Real>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_coordinate(c.value), c.rounded) << c.value;
    }
}

TEST_F(ScreenAndBoxesTest, ClearScreenPaintsTheBackgroundAndCentresTheLastPoint) {
    draw_box(0, 0, 639, 479, 12);
    set_first_point(5, 6);
    locate_cursor(7, 9);
    // A background other than 0 tells painting in the background colour from merely zeroing the
    // pixels.
    graphics().background_colour = 3;
    clear_screen(-1);
    EXPECT_TRUE(only_box_drawn(screen(), std::nullopt, 3, 3));
    // The centre is half of 640 by 480.
    EXPECT_EQ(graphics().last_point, (PixelPoint{320, 240}));
    EXPECT_EQ(text_cursor().row, 1);
    EXPECT_EQ(text_cursor().column, 1);
    EXPECT_TRUE(graphics().first_point.given); // pending points stay for the next operation
}

TEST_F(ScreenAndBoxesTest, ClearScreenChoicesOutsideMinusOneToTwoAreRefused) {
    for (std::int16_t choice : {-1, 0, 1, 2}) {
        // A box is drawn before each call, so that a choice which cleared nothing would be
        // noticed.
        draw_box(0, 0, 9, 9, 1);
        EXPECT_EQ(error_code_of([&] { clear_screen(choice); }), 0) << choice;
        EXPECT_TRUE(only_box_drawn(screen(), std::nullopt, 0)) << choice;
    }
    draw_box(0, 0, 9, 9, 1);
    std::uint16_t call = 4; // the four good calls above
    for (std::int16_t choice : {-2, 3, 32767, -32768}) {
        // The address offset counts the calls of this one service, refused ones included and
        // draw_box calls left out. The first refused choice is therefore call 5 and the last is
        // call 8.
        ++call;
        try {
            clear_screen(choice);
            ADD_FAILURE() << choice << " was taken";
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.code, ILLEGAL_FUNCTION_CALL) << choice;
            EXPECT_EQ(error.address.segment, static_cast<std::uint16_t>(Service::clear_screen));
            EXPECT_EQ(error.address.offset, call) << "the failing call's number";
        }
    }
    // The box drawn before the refusals is still there, so none of the four touched the screen.
    EXPECT_TRUE(only_box_drawn(screen(), Box{0, 0, 9, 9}, 1));
}

TEST_F(ScreenAndBoxesTest, ModeTwelveAgainChangesNothing) {
    using Options = std::vector<std::optional<int>>;
    // The options stand for mode, colour switch, active page and visual page. An empty entry
    // leaves its option out, so {std::nullopt} does not even name a mode.
    const Options calls[] = {{12}, {12, std::nullopt, 0, 0}, {std::nullopt}, {12, 1}, {12, 255}};
    for (const Options& options : calls) {
        draw_box(30, 40, 50, 60, 4);
        set_first_point(1, 2);
        // The foreground and the aspect factor get values other than their defaults of 15 and 256,
        // so that a mode set from scratch would show as a reset.
        graphics().foreground_colour = 9;
        graphics().default_aspect_factor = 100;
        const platform::Framebuffer::Pixels before = screen().pixels();
        set_screen_mode(options);
        EXPECT_EQ(screen().pixels(), before);
        // This is the second corner of the box. Entering the mode anew would have put the last
        // point at (320, 240).
        EXPECT_EQ(graphics().last_point, (PixelPoint{50, 60}));
        EXPECT_TRUE(graphics().first_point.given);
        EXPECT_EQ(graphics().foreground_colour, 9);
        EXPECT_EQ(graphics().default_aspect_factor, 100);
    }
}

TEST_F(ScreenAndBoxesTest, BackToTheTextScreenRefusesDrawing) {
    const std::array<std::optional<int>, 1> text{0};
    set_screen_mode(text);
    EXPECT_EQ(graphics().mode, MODE_TEXT);
    // The error code alone is compared here, as draw_box makes three service calls and the first
    // refusal ends it.
    EXPECT_EQ(error_code_of([] { draw_box(1, 1, 2, 2, 1); }), ILLEGAL_FUNCTION_CALL);
}

TEST_F(ScreenAndBoxesTest, BackOnTheTextScreenTheDefaultColourIsLightGrey) {
    select_colour(-1);
    EXPECT_EQ(graphics().drawing_colour, 15) << "bright white on the graphics screen";
    const std::array<std::optional<int>, 1> text{0};
    set_screen_mode(text);
    // -1 follows the mode in force: the text screen brings its own default, and mode 12 brings 15
    // back. Selecting a colour is not refused on the text screen, unlike drawing.
    select_colour(-1);
    EXPECT_EQ(graphics().drawing_colour, 7);
    const std::array<std::optional<int>, 1> graphics_screen{12};
    set_screen_mode(graphics_screen);
    select_colour(-1);
    EXPECT_EQ(graphics().drawing_colour, 15);
}

// Enters no mode of its own, so its tests start on the text screen with the display closed.
class ScreenModeTest : public testing::ServicesTest {};

TEST_F(ScreenModeTest, ModeTwelveStartsABlackScreenWithItsDefaults) {
    // The screen, foreground, last point and cursor are all moved off their defaults first, so the
    // checks below prove a reset and not just an untouched start.
    platform.screen().fill_all(5);
    graphics().foreground_colour = 3;
    graphics().last_point = {1, 2};
    locate_cursor(5, 5);
    const std::array<std::optional<int>, 4> options{12, std::nullopt, 0, 0};
    set_screen_mode(options);
    EXPECT_TRUE(platform.display_open);
    EXPECT_TRUE(only_box_drawn(platform.screen(), std::nullopt, 0));
    for (std::size_t i = 0; i < DEFAULT_PALETTE.size(); ++i) {
        EXPECT_TRUE(same_level(platform.screen().palette()[i], DEFAULT_PALETTE[i])) << i;
    }
    const GraphicsState& state = graphics();
    EXPECT_EQ(state.mode, MODE_GRAPHICS);
    EXPECT_EQ(state.foreground_colour, 15);
    EXPECT_EQ(state.background_colour, 0);
    EXPECT_EQ(state.default_aspect_factor, 256);
    EXPECT_EQ(state.last_point, (PixelPoint{320, 240}));
    EXPECT_EQ(text_cursor().row, 1);
    EXPECT_EQ(text_cursor().column, 1);
}

TEST_F(ScreenModeTest, EveryColourHasItsVgaLevels) {
    // The VGA's 16 default colours: levels of 0, 21, 42 and 63 out of 63, brown's green at 21.
    const std::array<platform::Rgb6, 16> levels{{
        {0, 0, 0},
        {0, 0, 42},
        {0, 42, 0},
        {0, 42, 42},
        {42, 0, 0},
        {42, 0, 42},
        {42, 21, 0},
        {42, 42, 42},
        {21, 21, 21},
        {21, 21, 63},
        {21, 63, 21},
        {21, 63, 63},
        {63, 21, 21},
        {63, 21, 63},
        {63, 63, 21},
        {63, 63, 63},
    }};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // This checks the constant table, and the test above checks that mode 12 loads that table.
        // Together they fix the colours on the screen.
        EXPECT_TRUE(same_level(DEFAULT_PALETTE[i], levels[i])) << "colour " << i;
    }
}

TEST_F(ScreenModeTest, BadOptionsAreRefusedAndTheTextScreenStays) {
    using Options = std::vector<std::optional<int>>;
    const Options calls[] = {
        {},               // no options at all
        {12, 0, 0, 0, 0}, // more than four
        {256},            // beyond a byte
        {-1},             // negative
        {12, 300},        // a bad colour switch
        {12, 0, 1},       // active page 1
        {12, 0, 0, 1},    // visual page 1
        {12, std::nullopt, std::nullopt, 7},
        {13}, // a mode this screen does not have
        {1},
    };
    for (const Options& options : calls) {
        SCOPED_TRACE(::testing::Message() << "options of " << options.size());
        // Entering mode 12 blanks the screen, so a 5 that survives shows that the options were
        // checked before anything was changed.
        platform.screen().fill_all(5);
        EXPECT_EQ(error_code_of([&] { set_screen_mode(options); }), ILLEGAL_FUNCTION_CALL);
        EXPECT_EQ(graphics().mode, MODE_TEXT);
        EXPECT_FALSE(platform.display_open);
        EXPECT_EQ(platform.screen().pixel(0, 0), 5);
    }
}

TEST_F(ScreenModeTest, WithoutADisplayModeTwelveIsRefused) {
    platform.display_available = false;
    const std::array<std::optional<int>, 1> options{12};
    // The options are good here. The refusal comes from the display alone, and the mode must not
    // change before it is open.
    EXPECT_EQ(error_code_of([&] { set_screen_mode(options); }), ILLEGAL_FUNCTION_CALL);
    EXPECT_EQ(graphics().mode, MODE_TEXT);
}

TEST_F(ScreenModeTest, APageOtherThanZeroKeepsModeTwelveAsItWas) {
    enter_graphics_mode();
    // The box would be lost if the mode were entered again before the page was looked at.
    draw_box(3, 3, 4, 4, 1);
    const std::array<std::optional<int>, 3> options{12, 0, 1};
    EXPECT_EQ(error_code_of([&] { set_screen_mode(options); }), ILLEGAL_FUNCTION_CALL);
    EXPECT_EQ(graphics().mode, MODE_GRAPHICS);
    EXPECT_TRUE(only_box_drawn(platform.screen(), Box{3, 3, 4, 4}, 1));
}

TEST_F(ScreenModeTest, DrawingOnTheTextScreenIsRefused) {
    EXPECT_EQ(error_code_of([] { draw_box(1, 1, 2, 2, 1); }), ILLEGAL_FUNCTION_CALL);
    try {
        // The service is passed in so that the error names the operation that needed the mode, not
        // the check itself.
        require_graphics_mode(Service::put_image);
        ADD_FAILURE() << "no error";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.address.segment, static_cast<std::uint16_t>(Service::put_image));
    }
    const std::array<std::optional<int>, 1> options{12};
    set_screen_mode(options);
    // error_code_of gives 0 when nothing was thrown.
    EXPECT_EQ(error_code_of([] { require_graphics_mode(Service::put_image); }), 0);
}

TEST_F(ScreenModeTest, ClearingTheTextScreenBlanksItsWindowOnly) {
    StartupTextScreen& text = startup_text_screen();
    // Every cell starts with a letter and an attribute that clearing does not write, so both
    // halves of a cell are tested.
    text.cells.fill({'X', 0x1E});
    text.cursor_row = 12;
    text.cursor_column = 40;
    platform.screen().fill_all(6);
    clear_screen(-1);
    for (int row = 1; row <= STARTUP_TEXT_ROWS; ++row) {
        // The last row lies outside the window that is cleared, so it has to keep its X cells.
        const TextCell expected =
            row < STARTUP_TEXT_ROWS ? TextCell{' ', LIGHT_GREY_ON_BLACK} : TextCell{'X', 0x1E};
        for (int column = 1; column <= STARTUP_TEXT_COLUMNS; ++column) {
            ASSERT_EQ(text.cell(row, column), expected) << row << ", " << column;
        }
    }
    EXPECT_EQ(text.cursor_row, 1);
    EXPECT_EQ(text.cursor_column, 1);
    EXPECT_EQ(graphics().mode, MODE_TEXT);
    EXPECT_EQ(platform.screen().pixel(100, 100), 6); // the graphics screen is not shown yet
}

} // namespace
} // namespace klot::services
