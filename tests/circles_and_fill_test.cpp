/*
 * Draws circles, arcs, lines and flood fills through the graphics services and checks the pixels
 * they leave in the framebuffer. Expected pixels come from lists written out by hand or from plain
 * models: a nearest-distance circle, an unclipped line and a connected region. The services share
 * one graphics state: a point is set first, then arc and aspect options, and the circle call uses
 * these up and leaves its centre as the last point. Any colour but black counts as painted, so a
 * leftover from an earlier case would spoil the next, hence the calls of fill_all().
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "services/circles_and_fill.h"
#include "services/circles_and_fill_detail.h"
#include "services/screen_and_boxes.h"
#include "support/test_platform.h"

namespace klot::testing {
namespace {

using services::Real;

// Pixel offsets (dx, dy) from a centre.
using Offsets = std::set<std::pair<int, int>>;

constexpr int CX = 100;
constexpr int CY = 100;
constexpr std::uint8_t BLACK = 0;
constexpr std::uint8_t GREEN = 2;
constexpr std::uint8_t RED = 4;
constexpr std::uint8_t GREY = 7;
constexpr std::uint8_t WHITE = 15;

class CirclesAndFillTest : public ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        enter_graphics_mode();
    }

    platform::Framebuffer& screen() { return platform.screen(); }

    // The pixels that are not black within reach of (CX, CY).
    Offsets painted_around(int reach = 30) {
        // The window is a square, 70 to 130 both ways at the default reach. Paint outside it goes
        // unnoticed, so a bigger shape needs a larger reach or all_painted(), and a reach above
        // 100 would leave the screen.
        Offsets found;
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                if (screen().pixel(CX + dx, CY + dy) != BLACK) {
                    found.insert({dx, dy});
                }
            }
        }
        return found;
    }

    Offsets all_painted() {
        Offsets found;
        for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
                if (screen().pixel(x, y) != BLACK) {
                    found.insert({x, y});
                }
            }
        }
        return found;
    }

    // The point goes first because setting it discards pending options, which makes this a full
    // round circle. The colour is a signed 16-bit number so that -1 and values above 15 can be
    // passed.
    void circle(Real radius, std::int16_t colour = WHITE) {
        services::set_first_point(CX, CY);
        services::draw_circle(radius, colour);
    }

    // The angles must follow the point, which would otherwise wipe them and turn the arc into a
    // full circle. A negative angle also asks for a line from that end to the centre.
    void arc(Real radius, Real start, Real end) {
        services::set_first_point(CX, CY);
        services::set_arc_start(start);
        services::set_arc_end(end);
        services::draw_circle(radius, WHITE);
    }

    void rectangle_outline(int left, int top, int right, int bottom, std::uint8_t colour) {
        for (int x = left; x <= right; ++x) {
            screen().set_pixel(x, top, colour);
            screen().set_pixel(x, bottom, colour);
        }
        for (int y = top; y <= bottom; ++y) {
            screen().set_pixel(left, y, colour);
            screen().set_pixel(right, y, colour);
        }
    }

    void fill_from(int x, int y, std::int16_t fill_colour, std::int16_t border_colour) {
        services::set_first_point(static_cast<Real>(x), static_cast<Real>(y));
        services::flood_fill(fill_colour, border_colour);
    }
};

// The 56 pixels of the radius-10 circle, listed by rows.
Offsets radius_ten_circle() {
    // An entry pairs rows with columns and stands for their whole product: the first gives 2 rows
    // by 7 columns, 14 pixels. The list adds up to 14 + 8 + 4 + 4 + 4 + 8 + 14 = 56.
    const std::vector<std::pair<std::vector<int>, std::vector<int>>> rows{
        {{-10, 10}, {-3, -2, -1, 0, 1, 2, 3}},
        {{-9, 9}, {-5, -4, 4, 5}},
        {{-8, 8}, {-6, 6}},
        {{-7, 7}, {-7, 7}},
        {{-6, 6}, {-8, 8}},
        {{-5, -4, 4, 5}, {-9, 9}},
        {{-3, -2, -1, 0, 1, 2, 3}, {-10, 10}},
    };
    Offsets circle;
    for (const auto& [dys, dxs] : rows) {
        for (int dy : dys) {
            for (int dx : dxs) {
                circle.insert({dx, dy});
            }
        }
    }
    return circle;
}

// dy grows downwards and both bounds count, so 1 to 10 is the lower half without the two end
// pixels of the row through the centre.
Offsets rows_of(const Offsets& points, int min_dy, int max_dy) {
    Offsets selected;
    for (const auto& point : points) {
        if (point.second >= min_dy && point.second <= max_dy) {
            selected.insert(point);
        }
    }
    return selected;
}

Offsets with_diameter(Offsets points) {
    for (int dx = -10; dx <= 10; ++dx) {
        points.insert({dx, 0});
    }
    return points;
}

// Radii are rounded to whole numbers with halves going to the even neighbour, so 9.5 and 10.5 both
// draw radius 10. Radius 0 is legal and sets the centre alone.
TEST_F(CirclesAndFillTest, FullCirclesSetExactlyTheirPixels) {
    const std::vector<std::pair<Real, Offsets>> cases{
        {10, radius_ten_circle()},
        {2,
         {{0, -2},
          {0, 2},
          {-1, -2},
          {1, -2},
          {-1, 2},
          {1, 2},
          {-2, 0},
          {2, 0},
          {-2, -1},
          {-2, 1},
          {2, -1},
          {2, 1}}},
        {1, {{-1, 0}, {1, 0}, {0, -1}, {0, 1}}},
        {0, {{0, 0}}},
        {9.5f, radius_ten_circle()}, // 9.5 rounds to the even 10
        {10.5f, radius_ten_circle()},
    };
    for (const auto& [radius, expected] : cases) {
        SCOPED_TRACE(radius);
        screen().fill_all(BLACK);
        circle(radius);
        EXPECT_EQ(painted_around(), expected);
        EXPECT_EQ(services::graphics().last_point, (services::PixelPoint{CX, CY}));
    }
    EXPECT_EQ(radius_ten_circle().size(), 56u);
}

// Every point of a full circle lies at the whole distance nearest to the radius: for each
// column x of the octant, y is the whole number nearest to sqrt(r^2 - x^2).
Offsets nearest_circle(int r) {
    Offsets circle;
    for (int x = 0;; ++x) {
        // Comparing 4(r^2 - x^2) with (2y + 1)^2 asks in whole numbers whether the root lies above
        // y + 1/2. For r = 10 and x = 5 that is 300 against 17^2 = 289, so y rises from 8 to 9;
        // for x = 4, 336 against 19^2 = 361 leaves 9. An odd square never equals a multiple of
        // four, so there is no tie to settle.
        const long long square = 4LL * (r * r - x * x);
        int y = static_cast<int>(std::sqrt(static_cast<double>(r * r - x * x)));
        while ((2LL * y + 1) * (2LL * y + 1) < square) {
            ++y;
        }
        for (const auto& [a, b] : {std::pair{x, y}, std::pair{y, x}}) {
            circle.insert({{a, b}, {-a, b}, {a, -b}, {-a, -b}});
        }
        // Past the diagonal the mirrored points would repeat, and this is the loop's one way out.
        if (x >= y) {
            return circle;
        }
    }
}

TEST_F(CirclesAndFillTest, FullCirclesOfEveryRadiusFollowTheMidpointRule) {
    for (int r = 1; r <= 200; ++r) {
        SCOPED_TRACE(r);
        screen().fill_all(BLACK);
        // From the middle of the screen the largest radius, 200, spans rows 40 to 440, so nothing
        // is clipped and the whole set can be compared.
        services::set_first_point(320, 240);
        services::draw_circle(static_cast<Real>(r), WHITE);
        Offsets drawn;
        for (const auto& [x, y] : all_painted()) {
            drawn.insert({x - 320, y - 240});
        }
        ASSERT_EQ(drawn, nearest_circle(r));
    }
}

TEST_F(CirclesAndFillTest, CircleWithoutPendingPointUsesTheLastPoint) {
    services::set_first_point(CX, CY);
    services::draw_circle(1, WHITE);
    // No point is set before this call: it reuses the centre that the first circle left behind.
    services::draw_circle(10, WHITE);
    Offsets expected = radius_ten_circle();
    expected.insert({{-1, 0}, {1, 0}, {0, -1}, {0, 1}});
    EXPECT_EQ(painted_around(), expected);
}

// Angles run anticlockwise from the right-hand end, through the upper half first. From pi to 0
// therefore goes through the lower half up to the end of the circle; swapping the bounds gives the
// other half. Both angles are negative, so two radius lines join at the centre and form the
// diameter.
TEST_F(CirclesAndFillTest, HalfArcsWithBothRadiusLinesMeetAtTheCentre) {
    const Offsets circle = radius_ten_circle();
    struct Case {
        Real start;
        Real end;
        Offsets expected;
    };
    const std::vector<Case> cases{
        {-3.14f, -0.0001f, with_diameter(rows_of(circle, 1, 10))},
        {-0.0001f, -3.14f, with_diameter(rows_of(circle, -10, -1))},
    };
    for (const auto& [start, end, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(start));
        screen().fill_all(BLACK);
        arc(10, start, end);
        EXPECT_EQ(painted_around(), expected);
    }
}

TEST_F(CirclesAndFillTest, FlatArcSetsTheRowsOfTheLowerHalfEllipse) {
    services::set_first_point(CX, CY);
    services::set_arc_start(3.14f);
    services::set_arc_end(0);
    services::set_aspect(0.3f);
    services::draw_circle(10, WHITE);
    Offsets expected{{-10, 0}, {10, 0}, {-10, 1}, {10, 1}, {-9, 1}, {9, 1},  {-9, 2},
                     {9, 2},   {-8, 2}, {8, 2},   {-7, 2}, {7, 2},  {-6, 2}, {6, 2}};
    for (int dx = -5; dx <= 5; ++dx) {
        expected.insert({dx, 3});
    }
    EXPECT_EQ(painted_around(), expected);
}

// At aspect 2 the width is halved to 5 while the height keeps the full radius.
TEST_F(CirclesAndFillTest, AspectAboveOneSquashesTheHorizontalRadius) {
    services::set_first_point(CX, CY);
    services::set_aspect(2);
    services::draw_circle(10, WHITE);
    const Offsets pixels = painted_around();
    int min_dx = 0, max_dx = 0, min_dy = 0, max_dy = 0;
    for (const auto& [dx, dy] : pixels) {
        min_dx = std::min(min_dx, dx);
        max_dx = std::max(max_dx, dx);
        min_dy = std::min(min_dy, dy);
        max_dy = std::max(max_dy, dy);
    }
    EXPECT_EQ(min_dx, -5);
    EXPECT_EQ(max_dx, 5);
    EXPECT_EQ(min_dy, -10);
    EXPECT_EQ(max_dy, 10);
    EXPECT_TRUE(pixels.contains({0, -10}) && pixels.contains({5, 0}));
}

TEST(AspectFactor, ConvertsTheAspectAtOnce) {
    using services::Axis;
    struct Case {
        Real aspect;
        std::uint16_t factor;
        Axis axis;
    };
    const Real infinity = std::numeric_limits<Real>::infinity();
    const std::vector<Case> cases{
        {0.3f, 77, Axis::y},       {1, 256, Axis::y},
        {0.5f, 128, Axis::y},      {2, 128, Axis::x},
        {1.5f, 171, Axis::x},      {0, 0, Axis::y},
        {-0.5f, 128, Axis::y},     {-1, 256, Axis::y},
        {1e30f, 0, Axis::x},       {infinity, 0, Axis::x},
        {-infinity, 256, Axis::y}, {std::numeric_limits<Real>::quiet_NaN(), 0, Axis::y},
    };
    for (const auto& [aspect, factor, axis] : cases) {
        SCOPED_TRACE(aspect);
        const services::Aspect converted = services::aspect_of(aspect);
        EXPECT_EQ(converted.factor, factor);
        EXPECT_EQ(converted.squashed_axis, axis);
    }
    EXPECT_EQ(services::squash(10, 77), 3);
    EXPECT_EQ(services::squash(32767, 256), 32767);
}

TEST_F(CirclesAndFillTest, DegenerateAspectsDrawWithoutFault) {
    for (Real aspect : {Real{0}, Real{-3}, std::numeric_limits<Real>::infinity(),
                        std::numeric_limits<Real>::quiet_NaN()}) {
        SCOPED_TRACE(aspect);
        screen().fill_all(BLACK);
        services::set_first_point(CX, CY);
        services::set_aspect(aspect);
        services::draw_circle(10, WHITE);
        // Asks for some paint near the centre, not for a certain shape. The factor is 0 for aspect
        // 0 and for NaN; the circle may shrink but must not vanish.
        EXPECT_FALSE(painted_around().empty());
    }
}

// A position counts pixels along the circle, 7 to an octant at radius 10 and so 56 for a full
// turn: half a turn is 28, a quarter 14. The angle's sign does not move the position; it decides
// radius_line.
TEST(ArcPosition, PlacesAnglesOnTheCircle) {
    struct Case {
        Real angle;
        std::uint16_t position;
        bool line;
    };
    const std::vector<Case> cases{
        {-3.14f, 28, true}, {-0.0001f, 0, true},     {3.14f, 28, false},      {0, 0, false},
        {-0.0f, 0, false},  {1.5707964f, 14, false}, {6.2831855f, 56, false},
    };
    for (const auto& [angle, position, line] : cases) {
        SCOPED_TRACE(angle);
        const services::ArcEnd end = services::arc_position(angle, 10, 7);
        EXPECT_EQ(end.position, position);
        EXPECT_EQ(end.radius_line, line);
    }
}

// Going round, the position never goes back and grows by at most a step's arc: octants that
// count from their end (odd ones) as those that count from their start.
TEST(ArcPosition, GrowsSteadilyThroughEveryOctant) {
    const std::int32_t radius = 100;
    const std::int32_t octant = services::octant_length(radius);
    int previous = 0;
    // Steps of 0.001 radian move 0.1 pixel along a circle of radius 100, so a jump of more than 2
    // would mean that neighbouring octants do not meet. The last angle, 6.283, is just short of a
    // full turn and still has to round to the end, 8 * 71 = 568.
    for (int step = 0; step <= 6283; ++step) {
        const Real angle = static_cast<Real>(step) / 1000.0F;
        const int position = services::arc_position(angle, radius, octant).position;
        ASSERT_GE(position, previous) << angle;
        ASSERT_LE(position - previous, 2) << angle;
        previous = position;
    }
    EXPECT_EQ(previous, 8 * octant);
}

TEST(ArcPosition, OctantLengthRoundsTheRadiusTimesRootHalf) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases{{0, 0}, {1, 1},  {2, 1},
                                                                   {3, 2}, {10, 7}, {32767, 23170}};
    for (const auto& [radius, q] : cases) {
        EXPECT_EQ(services::octant_length(radius), q) << radius;
    }
}

// 6.2831855 is the float nearest to a full turn and is still allowed. NaN fails every ordering
// comparison, so a bare 'greater than the limit' would let it pass; here it must be refused with
// code 5, like infinity.
TEST_F(CirclesAndFillTest, AnglesBeyondAFullTurnAreRefused) {
    const std::vector<std::pair<Real, int>> cases{
        {6.2831855f, 0},
        {-6.2831855f, 0},
        {6.2832f, 5},
        {-6.2832f, 5},
        {100, 5},
        {std::numeric_limits<Real>::infinity(), 5},
        {std::numeric_limits<Real>::quiet_NaN(), 5},
    };
    for (const auto& [angle, code] : cases) {
        const Real a = angle;
        EXPECT_EQ(error_code_of([a] { services::arc_position(a, 10, 7); }), code) << angle;
    }
}

TEST_F(CirclesAndFillTest, BigAnglesAreCheckedWhenTheCircleIsDrawn) {
    services::set_first_point(CX, CY);
    services::set_arc_end(6.2832f); // recording it is fine
    EXPECT_EQ(error_code_of([] { services::draw_circle(10, WHITE); }), 5);
    // Setting the point again drops the end angle, so the start angle is the sole cause of the
    // second error.
    services::set_first_point(CX, CY);
    services::set_arc_start(6.2832f);
    EXPECT_EQ(error_code_of([] { services::draw_circle(10, WHITE); }), 5);
    arc(10, 1, 6.2831855f);
    EXPECT_FALSE(painted_around().empty());
}

TEST_F(CirclesAndFillTest, OnlyTrulyNegativeAnglesDrawARadiusLine) {
    const std::vector<std::pair<Real, bool>> cases{{0, false}, {-0.0f, false}, {-0.0001f, true}};
    for (const auto& [start, line] : cases) {
        SCOPED_TRACE(start);
        screen().fill_all(BLACK);
        arc(10, start, 1.5707964f);
        // Looks at columns 1 to 9 because the pixel at 10 belongs to the arc itself and is set
        // with or without the line.
        for (int dx = 1; dx <= 9; ++dx) {
            EXPECT_EQ(screen().pixel(CX + dx, CY) != BLACK, line) << dx;
        }
        EXPECT_TRUE(painted_around().contains({10, 0}));
    }
}

TEST_F(CirclesAndFillTest, OneAngleAloneBoundsTheArcOnOneSide) {
    const Offsets circle = radius_ten_circle();
    // From angle pi to the end of the circle: the lower half, starting with the left end.
    screen().fill_all(BLACK);
    services::set_first_point(CX, CY);
    services::set_arc_start(3.14f);
    services::draw_circle(10, WHITE);
    Offsets lower = rows_of(circle, 1, 10);
    // rows_of() left out row 0. Both ends are put back alone, since an angle that is not negative,
    // or not given, draws no line.
    lower.insert({{-10, 0}, {10, 0}});
    EXPECT_EQ(painted_around(), lower);
    // From angle 0 to pi: the upper half, with a radius line at its end.
    screen().fill_all(BLACK);
    services::set_first_point(CX, CY);
    services::set_arc_end(-3.14f);
    services::draw_circle(10, WHITE);
    Offsets upper = rows_of(circle, -10, -1);
    // The arc now begins at position 0, the right-hand end, which gets its pixel but no line; the
    // negative end angle adds the left half of the row, centre included.
    upper.insert({10, 0});
    for (int dx = -10; dx <= 0; ++dx) {
        upper.insert({dx, 0});
    }
    EXPECT_EQ(painted_around(), upper);
}

TEST_F(CirclesAndFillTest, EqualBoundsDrawOneRadiusLine) {
    // Both angles land on position 0: everything but that position is outside the arc.
    arc(10, 0, -0.0001f);
    Offsets expected;
    for (int dx = 0; dx <= 10; ++dx) {
        expected.insert({dx, 0});
    }
    EXPECT_EQ(painted_around(), expected);
}

TEST_F(CirclesAndFillTest, OptionsLastForOneCircleOnly) {
    const std::vector<std::pair<std::string, std::function<void()>>> clearers{
        {"set_first_point", [] { services::set_first_point(CX, CY); }},
        {"set_second_point", [] { services::set_second_point(0, 0); }},
        {"draw_circle", [] { services::draw_circle(0, WHITE); }},
    };
    for (const auto& [name, clear] : clearers) {
        SCOPED_TRACE(name);
        services::set_first_point(CX, CY);
        services::set_arc_start(-3.14f);
        services::set_arc_end(-0.0001f);
        services::set_aspect(0.3f);
        clear();
        // The flags are read before the next set_first_point(), which clears the options itself
        // and would hide a clearer that had left them.
        EXPECT_FALSE(services::graphics().circle_options.start_given);
        EXPECT_FALSE(services::graphics().circle_options.end_given);
        EXPECT_FALSE(services::graphics().circle_options.aspect_given);
        screen().fill_all(BLACK);
        services::set_first_point(CX, CY);
        services::draw_circle(10, WHITE);
        EXPECT_EQ(painted_around(), radius_ten_circle());
    }
}

TEST_F(CirclesAndFillTest, CircleArgumentsAreChecked) {
    struct Case {
        Real radius;
        std::int16_t colour;
        int code;
    };
    // Code 5 is for a colour below -1 or a radius with its sign set, even -0.0, unlike the angles,
    // where -0.0 counts as 0. Code 6 is for a radius that does not round to at most 32767: 32767.5
    // goes to 32768, but 32767.4 to 32767. NaN belongs there too.
    const std::vector<Case> cases{
        {10, -2, 5},
        {10, -32768, 5},
        {-1, 15, 5},
        {-0.0f, 15, 5},
        {40000, 15, 6},
        {32767.5f, 15, 6},
        {std::numeric_limits<Real>::infinity(), 15, 6},
        {std::numeric_limits<Real>::quiet_NaN(), 15, 6},
        {32767.4f, 15, 0},
        {10, -1, 0},
        {10, 300, 0},
    };
    for (const auto& [radius, colour, code] : cases) {
        SCOPED_TRACE(::testing::PrintToString(radius) + " " + std::to_string(colour));
        services::set_first_point(CX, CY);
        EXPECT_EQ(error_code_of([r = radius, c = colour] { services::draw_circle(r, c); }), code);
    }
}

TEST_F(CirclesAndFillTest, ColoursFollowTheColourRule) {
    // The low byte counts and values above 15 become 15: 260 is 4 again, 16 turns white.
    const std::vector<std::pair<std::int16_t, std::uint8_t>> cases{
        {-1, WHITE}, {4, RED}, {16, WHITE}, {256 + 4, RED}};
    for (const auto& [colour, drawn] : cases) {
        SCOPED_TRACE(colour);
        circle(0, colour);
        EXPECT_EQ(screen().pixel(CX, CY), drawn);
    }
}

using TextScreenTest = ServicesTest;

// The fixture is used without enter_graphics_mode(), so calls that work in the tests above must
// fail with code 5.
TEST_F(TextScreenTest, CirclesAndFillsAreRefused) {
    services::set_first_point(CX, CY);
    EXPECT_EQ(error_code_of([] { services::draw_circle(10, 15); }), 5);
    services::set_first_point(CX, CY);
    EXPECT_EQ(error_code_of([] { services::flood_fill(15, 15); }), 5);
}

TEST_F(CirclesAndFillTest, CirclesReachingOffTheScreenAreClipped) {
    // Centres and radii at the ends of the 16-bit range make sums such as 32767 + 32767 that do
    // not fit 16 bits. The loop compares nothing: it passes by not faulting. The arc from -1 to -5
    // adds radius lines that run off the screen as well.
    const std::vector<std::pair<services::PixelPoint, Real>> cases{
        {{0, 0}, 10},        {{639, 479}, 30}, {{-32768, -32768}, 32767}, {{32767, 32767}, 32767},
        {{320, 240}, 32767}, {{-5, 240}, 4},
    };
    for (const auto& [centre, radius] : cases) {
        services::set_first_point(centre.x, centre.y);
        services::set_arc_start(-1);
        services::set_arc_end(-5);
        services::draw_circle(radius, WHITE);
        services::set_first_point(centre.x, centre.y);
        services::draw_circle(radius, WHITE);
    }
    // The corner circle keeps exactly its quarter that lies on the screen.
    screen().fill_all(BLACK);
    services::set_first_point(0, 0);
    services::draw_circle(10, WHITE);
    Offsets expected;
    for (const auto& [dx, dy] : radius_ten_circle()) {
        if (dx >= 0 && dy >= 0) {
            expected.insert({dx, dy});
        }
    }
    EXPECT_EQ(all_painted(), expected);
}

// ---- lines ----

using Pixels = std::set<std::pair<int, int>>;

// The line rule stepped over its whole length, keeping the pixels that fall on the screen.
Pixels reference_line(std::pair<int, int> a, std::pair<int, int> b) {
    // Starting from the left end makes a line and its reverse the same pixels. With equal x the
    // order stands, and the column is walked up or down by step.
    if (a.first > b.first) {
        std::swap(a, b);
    }
    const long long dx = b.first - a.first;
    const long long n = std::llabs(static_cast<long long>(b.second) - a.second);
    const int step = b.second >= a.second ? 1 : -1;
    Pixels pixels;
    long long x = a.first;
    long long y = a.second;
    const auto keep = [&] {
        if (x >= 0 && x < 640 && y >= 0 && y < 480) {
            pixels.insert({static_cast<int>(x), static_cast<int>(y)});
        }
    };
    // Lines flatter than 45 degrees advance a column at a time, the others a row at a time; the
    // exact diagonal and a single point, where n equals dx, take the second branch.
    if (n < dx) {
        // y steps once the exact line at the next column is at least a quarter of a pixel past the
        // current row, not half as in the usual midpoint rule. For (0,0) to (10,3) e starts at 12
        // - 10 = 2, so y steps at once; e then runs -26, -14, -2, 10, and y steps again after x =
        // 4.
        long long e = 4 * n - dx;
        for (long long i = 0; i <= dx; ++i, ++x) {
            keep();
            if (e >= 0) {
                e += 4 * (n - dx);
                y += step;
            } else {
                e += 4 * n;
            }
        }
    } else {
        long long e = 4 * dx - n;
        for (long long j = 0; j <= n; ++j, y += step) {
            keep();
            if (e < 0) {
                e += 4 * dx;
            } else {
                e += 4 * (dx - n);
                ++x;
            }
        }
    }
    return pixels;
}

TEST_F(CirclesAndFillTest, LinesFollowTheIntegerRule) {
    struct Case {
        services::PixelPoint a;
        services::PixelPoint b;
        Pixels expected;
    };
    // A slope of 1/4 reaches exactly a quarter at x = 1, and that is enough: the step comes right
    // after the first pixel, and row 1 takes the other four.
    const Pixels shallow{{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
    const Pixels longer{{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2},
                        {6, 2}, {7, 2}, {8, 3}, {9, 3}, {10, 3}};
    const std::vector<Case> cases{
        {{0, 0}, {4, 1}, shallow},
        {{4, 1}, {0, 0}, shallow},
        {{0, 0}, {10, 3}, longer},
        {{10, 3}, {0, 0}, longer},
        {{0, 0}, {1, 4}, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {{0, 0}, {5, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {{0, 0}, {2, 5}, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        {{4, 3}, {0, 4}, {{0, 4}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}},
        {{5, 3}, {5, 0}, {{5, 0}, {5, 1}, {5, 2}, {5, 3}}},
        {{2, 6}, {5, 6}, {{2, 6}, {3, 6}, {4, 6}, {5, 6}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{7, 7}, {7, 7}, {{7, 7}}},
    };
    services::select_colour(WHITE);
    for (const auto& [a, b, expected] : cases) {
        SCOPED_TRACE(std::to_string(a.x) + "," + std::to_string(a.y) + " to " +
                     std::to_string(b.x) + "," + std::to_string(b.y));
        screen().fill_all(BLACK);
        services::draw_line(a, b);
        EXPECT_EQ(all_painted(), expected);
    }
}

TEST_F(CirclesAndFillTest, ClippedLinesKeepThePixelsOfTheWholeLine) {
    // Clipping must enter the screen with the error term of the unclipped line; a line drawn
    // afresh from the cut point could step in other columns. Two of the lines, in columns -10 to
    // -1 and 650 to 700, miss the screen and must paint nothing.
    const std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> cases{
        {{-1000, -300}, {1000, 700}},  {{-32768, -32768}, {32767, 32767}},
        {{700, -5}, {-50, 490}},       {{320, -20000}, {330, 20000}},
        {{-32768, 240}, {32767, 241}}, {{-32768, 32767}, {32767, -32768}},
        {{639, 479}, {-3000, 479}},    {{-10, -10}, {-1, 500}},
        {{-100, 100}, {100, 1000}},    {{650, 0}, {700, 479}},
    };
    services::select_colour(WHITE);
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(std::to_string(a.first) + "," + std::to_string(a.second) + " to " +
                     std::to_string(b.first) + "," + std::to_string(b.second));
        screen().fill_all(BLACK);
        services::draw_line(
            {static_cast<std::int16_t>(a.first), static_cast<std::int16_t>(a.second)},
            {static_cast<std::int16_t>(b.first), static_cast<std::int16_t>(b.second)});
        EXPECT_EQ(all_painted(), reference_line(a, b));
    }
}

TEST_F(CirclesAndFillTest, RandomLinesAcrossTheEdgesKeepThePixelsOfTheWholeLine) {
    // The fixed seed makes a failure repeatable, and the braces below make the two draws of a
    // point happen left to right. The ranges stay inside 16 bits, so the casts lose nothing.
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> x_of(-1500, 2100);
    std::uniform_int_distribution<int> y_of(-1500, 2000);
    services::select_colour(WHITE);
    for (int line = 0; line < 300; ++line) {
        const std::pair<int, int> a{x_of(random), y_of(random)};
        const std::pair<int, int> b{x_of(random), y_of(random)};
        screen().fill_all(BLACK);
        services::draw_line(
            {static_cast<std::int16_t>(a.first), static_cast<std::int16_t>(a.second)},
            {static_cast<std::int16_t>(b.first), static_cast<std::int16_t>(b.second)});
        ASSERT_EQ(all_painted(), reference_line(a, b))
            << a.first << "," << a.second << " to " << b.first << "," << b.second;
    }
}

// ---- flood fill ----

TEST(FillScans, ScanRightFindsTheSpanAndWhereToResume) {
    // The window is the number of columns in which a span may start, not a limit on its length:
    // window 1 at column 0 still yields 10 pixels. Skipped border pixels use it up, so from column
    // 10 a window of 2 leaves 1.
    struct Case {
        int column;
        int window;
        bool found;
        int start, end, remaining, resume;
    };
    // Border pixels at 10, 20 and 630; everything else black.
    const std::vector<Case> cases{
        {11, 5, true, 11, 19, 5, 20},     {10, 1, false, 0, 0, 0, 0},
        {10, 2, true, 11, 19, 1, 20},     {0, 1, true, 0, 9, 1, 10},
        {21, 3, true, 21, 629, 3, 630},   {631, 9, true, 631, 639, 9, 639},
        {639, 1, true, 639, 639, 1, 639}, {15, 0, false, 0, 0, 0, 0},
    };
    const services::FillColours colours{GREEN, RED};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " window " + std::to_string(c.window));
        platform::Framebuffer screen;
        for (int x : {10, 20, 630}) {
            screen.set_pixel(x, 5, RED);
        }
        const auto span = services::scan_right(screen, 5, c.column, c.window, colours);
        ASSERT_EQ(span.has_value(), c.found);
        if (!span) {
            continue;
        }
        EXPECT_EQ(span->start, c.start);
        EXPECT_EQ(span->end, c.end);
        EXPECT_EQ(span->length, c.end - c.start + 1);
        EXPECT_TRUE(span->changed);
        EXPECT_EQ(span->remaining_window, c.remaining);
        // Resumes on the border pixel that ended the span, or on column 639 when the screen's edge
        // ended it.
        EXPECT_EQ(span->resume_column, c.resume);
        for (int x = 0; x < 640; ++x) {
            const bool border = x == 10 || x == 20 || x == 630;
            const bool spanned = x >= c.start && x <= c.end;
            EXPECT_EQ(screen.pixel(x, 5), spanned ? GREEN : border ? RED : BLACK) << x;
        }
    }
}

TEST(FillScans, ScansLeaveSpansThatAlreadyHaveThePaintColour) {
    platform::Framebuffer screen;
    screen.fill_span(0, 3, 640, GREEN);
    screen.set_pixel(5, 3, RED);
    // Leaves the first scan a single pixel to change; the rest of its span is green already.
    screen.set_pixel(9, 3, BLACK);
    screen.take_dirty_rows();
    const services::FillColours colours{GREEN, RED};
    const auto right = services::scan_right(screen, 3, 6, 1, colours);
    ASSERT_TRUE(right);
    EXPECT_TRUE(right->changed); // column 9 was black
    EXPECT_EQ(screen.pixel(9, 3), GREEN);
    // Taking the rows also resets them, so the check for an empty list further down sees just the
    // two scans in between.
    screen.take_dirty_rows();
    const auto left = services::scan_left(screen, 3, 5, colours);
    // The scan to the left starts next to the given column: from 5 it covers 0 to 4. From 6 it
    // meets the border at once, and from 0 there is nothing left, so both report length 0.
    EXPECT_EQ(left.leftmost, 0);
    EXPECT_EQ(left.length, 5);
    EXPECT_FALSE(left.changed);
    const auto again = services::scan_right(screen, 3, 6, 1, colours);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->changed);
    EXPECT_TRUE(screen.take_dirty_rows().empty());
    const auto at_border = services::scan_left(screen, 3, 6, colours);
    EXPECT_EQ(at_border.leftmost, 6);
    EXPECT_EQ(at_border.length, 0);
    const auto at_edge = services::scan_left(screen, 3, 0, colours);
    EXPECT_EQ(at_edge.length, 0);
}

TEST_F(CirclesAndFillTest, FillStopsAtTheBorder) {
    struct Case {
        std::int16_t fill;
        std::int16_t border;
        std::uint8_t painted;
        std::uint8_t outline;
    };
    // A border of -1 takes the fill colour. Other values follow the colour rule for circles: RED +
    // 256 is red again, 20 counts as white.
    const std::vector<Case> cases{
        {GREEN, RED, GREEN, RED},       {RED, -1, RED, RED},       {-1, WHITE, WHITE, WHITE},
        {GREEN, RED + 256, GREEN, RED}, {GREEN, 20, GREEN, WHITE},
    };
    for (const auto& [fill, border, painted, outline] : cases) {
        SCOPED_TRACE(std::to_string(fill) + " within " + std::to_string(border));
        screen().fill_all(BLACK);
        rectangle_outline(10, 10, 30, 20, outline);
        screen().set_pixel(20, 15, outline); // an island inside stays
        fill_from(15, 12, fill, border);
        for (int y = 5; y <= 25; ++y) {
            for (int x = 5; x <= 35; ++x) {
                const bool within = x >= 10 && x <= 30 && y >= 10 && y <= 20;
                const bool edge = within && (x == 10 || x == 30 || y == 10 || y == 20);
                const bool island = x == 20 && y == 15;
                const std::uint8_t want = edge || island ? outline : within ? painted : BLACK;
                ASSERT_EQ(screen().pixel(x, y), want) << x << "," << y;
            }
        }
        EXPECT_EQ(services::graphics().last_point, (services::PixelPoint{15, 12}));
    }
}

TEST_F(CirclesAndFillTest, FillInsideARingAlreadyPaintedChangesNothing) {
    circle(10, RED);
    fill_from(CX, CY, WHITE, RED);
    const platform::Framebuffer::Pixels before = screen().pixels();
    // Drops the marks of the ring and the first fill. The second fill finds its colour already
    // there and must mark no row, yet its seed still becomes the last point.
    screen().take_dirty_rows();
    fill_from(CX, CY + 5, WHITE, RED);
    EXPECT_TRUE(screen().take_dirty_rows().empty());
    EXPECT_EQ(screen().pixels(), before);
    EXPECT_EQ(services::graphics().last_point, (services::PixelPoint{CX, CY + 5}));
}

TEST_F(CirclesAndFillTest, SeedsOnABorderOrOffTheScreenPaintNothing) {
    circle(10, RED);
    const platform::Framebuffer::Pixels before = screen().pixels();
    // One seed on the ring and one beyond each side of the screen. None is an error, and the last
    // point keeps the seed even where no such pixel exists.
    const std::vector<services::PixelPoint> seeds{
        {CX + 10, CY}, {-5, 10}, {10, 480}, {640, 0}, {0, -1}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(std::to_string(seed.x) + "," + std::to_string(seed.y));
        EXPECT_EQ(error_code_of([&] { fill_from(seed.x, seed.y, GREEN, RED); }), 0);
        EXPECT_EQ(screen().pixels(), before);
        EXPECT_EQ(services::graphics().last_point, seed);
    }
}

TEST_F(CirclesAndFillTest, OverhangOfASpanEndingAtTheLastColumnStopsShortOfIt) {
    // Row 11 holds the seed's span 626..634; row 12 runs from 626 to the screen's edge.
    // The only open pixel of row 11 past its border is in column `open`.
    const std::vector<std::pair<int, bool>> cases{{639, false}, {638, true}, {637, true}};
    for (const auto& [open, reached] : cases) {
        SCOPED_TRACE(open);
        screen().fill_all(BLACK);
        // Rows 10 and 13 and column 625 close the box, so the open pixel of row 11 past the border
        // can be reached only from row 12. Column 639 touches row 12 as well but is expected to
        // stay black: here the fill differs from the plain connected region.
        screen().fill_span(620, 10, 20, RED);
        screen().fill_span(620, 13, 20, RED);
        screen().fill_span(635, 11, 5, RED);
        screen().set_pixel(625, 11, RED);
        screen().set_pixel(625, 12, RED);
        screen().set_pixel(open, 11, BLACK);
        fill_from(630, 11, GREEN, RED);
        EXPECT_EQ(screen().pixel(open, 11) == GREEN, reached);
        for (int x = 626; x <= 639; ++x) {
            EXPECT_EQ(screen().pixel(x, 12), GREEN) << x;
        }
        EXPECT_EQ(screen().pixel(630, 11), GREEN);
    }
}

TEST_F(CirclesAndFillTest, SpanThatAlreadyHasThePaintColourDoesNotSpread) {
    // A closed corridor three pixels wide; its top rows already have the paint colour.
    const std::vector<std::pair<int, bool>> cases{{0, true}, {1, true}, {2, false}, {3, false}};
    for (const auto& [painted_rows, spreads] : cases) {
        SCOPED_TRACE(painted_rows);
        screen().fill_all(BLACK);
        rectangle_outline(49, 9, 53, 31, RED);
        // The seed's own row spreads even if it is painted already, so one green row does no harm.
        // With two, the row below the seed changes nothing and is not followed, which leaves the
        // rows from 12 down black.
        for (int row = 0; row < painted_rows; ++row) {
            screen().fill_span(50, 10 + row, 3, GREEN);
        }
        fill_from(51, 10, GREEN, RED);
        for (int y = 10 + std::max(painted_rows, 2); y <= 30; ++y) {
            for (int x = 50; x <= 52; ++x) {
                EXPECT_EQ(screen().pixel(x, y), spreads ? GREEN : BLACK) << x << "," << y;
            }
        }
    }
}

TEST_F(CirclesAndFillTest, LaterSpanThatAlreadyHasThePaintColourDoesNotSpread) {
    // Below the seed's span (columns 10 to 20) lie a fresh span and one already painted;
    // the only way into row 22 is through the painted one.
    rectangle_outline(9, 19, 21, 23, RED);
    screen().fill_span(10, 19, 11, RED);
    // Splits row 21 into columns 10 to 14, still black, and 16 to 20, green after the next line.
    // Row 22 is closed under the first part, so black pixels left at 16 to 20 show that the green
    // part was not followed.
    screen().set_pixel(15, 21, RED);
    screen().fill_span(16, 21, 5, GREEN);
    screen().fill_span(10, 22, 6, RED);
    fill_from(12, 20, GREEN, RED);
    for (int x = 10; x <= 14; ++x) {
        EXPECT_EQ(screen().pixel(x, 20), GREEN);
        EXPECT_EQ(screen().pixel(x, 21), GREEN);
    }
    for (int x = 16; x <= 20; ++x) {
        EXPECT_EQ(screen().pixel(x, 22), BLACK) << x;
    }
}

// The plain 4-connected region of non-border pixels around the seed, one flag a pixel.
std::vector<bool> connected_region(const platform::Framebuffer& screen, int x, int y,
                                   std::uint8_t border) {
    std::vector<bool> region(platform::SCREEN_WIDTH * platform::SCREEN_HEIGHT);
    std::vector<std::pair<int, int>> todo{{x, y}};
    while (!todo.empty()) {
        const auto [px, py] = todo.back();
        todo.pop_back();
        // The bounds come first because the two reads after them need a pixel on the screen. A
        // pixel may be pushed by several neighbours; the flag lets the first visit count.
        if (px < 0 || px > 639 || py < 0 || py > 479 || screen.pixel(px, py) == border ||
            region[py * 640 + px]) {
            continue;
        }
        region[py * 640 + px] = true;
        todo.insert(todo.end(), {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}});
    }
    return region;
}

TEST_F(CirclesAndFillTest, FillOfAFreshPictureIsTheConnectedRegion) {
    // Random mazes of border pixels; none of the region has the paint colour yet and none
    // of it reaches the last column, so the fill must be exactly the 4-connected region.
    struct Case {
        std::uint8_t fill;
        std::uint8_t border;
        int density_percent;
    };
    const std::vector<Case> cases{
        {GREEN, RED, 30}, {GREEN, RED, 42}, {WHITE, WHITE, 35}, {RED, RED, 20}, {GREEN, RED, 55}};
    // One generator runs on through the rounds, so the 40 mazes differ while the fixed seed keeps
    // them repeatable.
    std::mt19937 random(12345);
    for (int round = 0; round < 8; ++round) {
        for (const auto& [fill, border, density] : cases) {
            SCOPED_TRACE(std::to_string(round) + " " + std::to_string(density));
            screen().fill_all(BLACK);
            std::uniform_int_distribution<int> percent(0, 99);
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 600; ++x) {
                    const int roll = percent(random);
                    // At density 30, rolls 0 to 29 set border, 30 to 39 grey, and the rest stay
                    // black. Grey is neither fill nor border, so the fill must paint over it.
                    if (roll < density) {
                        screen().set_pixel(x, y, border);
                    } else if (roll < density + 10) {
                        screen().set_pixel(x, y, GREY);
                    }
                }
            }
            rectangle_outline(0, 0, 600, 121, border);
            const int sx = 300, sy = 60;
            screen().set_pixel(sx, sy, BLACK);
            // Taken before the fill, since afterwards painted pixels cannot be told from the
            // border when both have one colour. The seed was made black so that it is not a border
            // pixel itself.
            const auto region = connected_region(screen(), sx, sy, border);
            const platform::Framebuffer::Pixels before = screen().pixels();
            fill_from(sx, sy, fill, border);
            for (int y = 0; y < 130; ++y) {
                for (int x = 0; x < 640; ++x) {
                    const std::uint8_t want = region[y * 640 + x] ? fill : before[y * 640 + x];
                    ASSERT_EQ(screen().pixel(x, y), want) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(CirclesAndFillTest, FillOfTheWholeScreenReachesEveryCorner) {
    // No pixel has the border colour, so the screen's edges alone stop the fill; column 639 must
    // be reached as well.
    fill_from(320, 240, GREEN, RED);
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{0, 0}, {639, 0}, {0, 479}, {639, 479}}) {
        EXPECT_EQ(screen().pixel(x, y), GREEN);
    }
    EXPECT_TRUE(std::all_of(screen().pixels().begin(), screen().pixels().end(),
                            [](std::uint8_t p) { return p == GREEN; }));
}

} // namespace
} // namespace klot::testing
