/*
 * Checks the random numbers, the floor function, the timer and idle waiting against exact expected
 * values. The generator keeps one 24-bit state behind free functions: a draw moves the state on
 * and returns it divided by 2^24, while a seed replaces only its upper 16 bits. Tests that set no
 * state rely on the fixture for the start state. The timer and idle tests work through the
 * platform object, setting its clock or reading the time it was told to let pass.
 */
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "services/random_and_timer.h"
#include "services/tone_pause_end.h"
#include "support/test_platform.h"

namespace klot::testing {
namespace {

using services::random_state;
using services::random_unit;
using services::Real;
using services::seed_random;
using services::set_random_state;

using RandomTest = ServicesTest;

constexpr double TWO_TO_24 = 16777216.0;

// The state after a draw and the value returned with it, which is the state over 2^24: 0xB49EC3 is
// 11837123, and 11837123 / 16777216 is 0.7055475. The comparison is exact, so the decimals are
// written out in full.
struct Draw {
    std::uint32_t state;
    double value;
};

// Each draw must leave exactly this state and return exactly this value.
void expect_draws(const std::vector<Draw>& draws) {
    for (const Draw& draw : draws) {
        const Real value = random_unit();
        EXPECT_EQ(random_state(), draw.state);
        EXPECT_EQ(static_cast<double>(value), draw.value) << std::hexfloat << value;
    }
}

TEST_F(RandomTest, UnseededSequence) {
    EXPECT_EQ(random_state(), services::RANDOM_START_STATE);
    expect_draws({
        {0xB49EC3, 0.705547511577606201171875},
        {0x888E7A, 0.53342401981353759765625},
        {0x945B55, 0.579518616199493408203125},
    });
}

TEST_F(RandomTest, SeededSequenceFromTheStartState) {
    // As a double, 43200.5 is 0x40E5181000000000. Its top two 16-bit words, 0x40E5 and 0x1810, XOR
    // to 0x58F5, which becomes the upper 16 bits of the state; the low byte stays 00 from the
    // start state.
    seed_random(43200.5);
    EXPECT_EQ(random_state(), 0x58F500U);
    expect_draws({
        {13418435, 0.799801051616668701171875},
        {273274, 0.01628839969635009765625},
        {13993045, 0.834050476551055908203125},
    });
}

TEST_F(RandomTest, SeedKeepsTheLowByteOfEarlierDraws) {
    for (int i = 0; i < 3; ++i) {
        random_unit();
    }
    // Three draws have left 0x945B55, so the byte that survives is 0x55: one seed gives different
    // sequences unless the state before it is the same.
    seed_random(43200.5);
    EXPECT_EQ(random_state(), 0x58F555U);
    expect_draws({{14963396, 0.8918879032135009765625}});
}

TEST_F(RandomTest, SeedZeroThenDraw) {
    seed_random(0.0);
    EXPECT_EQ(random_state(), 0U);
    expect_draws({{12820163, 0.764141261577606201171875}});
}

// The seed is held as raw bits, so that a not-a-number or a negative zero can be given exactly.
// With w3 and w2 as its two highest words, after is (w3 ^ w2) << 8 plus the low byte of before.
struct SeedCase {
    std::uint32_t before;
    std::uint64_t bits;
    std::uint32_t after;
};

TEST_F(RandomTest, SeedMovesOnlyBitsOfTheHighWords) {
    const SeedCase cases[] = {
        {0x050000, std::bit_cast<std::uint64_t>(43200.5), 0x58F500},
        {0x050000, std::bit_cast<std::uint64_t>(43200.5) | 0xDEADBEEF, 0x58F500}, // low words
        {0xFFFFFF, std::bit_cast<std::uint64_t>(0.0), 0x0000FF},
        {0x123456, std::bit_cast<std::uint64_t>(-0.0), 0x800056},
        {0x000001, std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity()), 0x7FF001},
        {0x000000, 0x7FF8000000000000, 0x7FF800}, // a quiet not-a-number
        {0x0000AB, 0xFFFFFFFFFFFFFFFF, 0x0000AB}, // w2 == w3 cancel out
        {0x000000, 0x00001234'00000000, 0x123400},
    };
    for (const SeedCase& c : cases) {
        set_random_state(c.before);
        seed_random(std::bit_cast<double>(c.bits));
        EXPECT_EQ(random_state(), c.after) << std::hex << c.bits;
    }
}

TEST_F(RandomTest, EveryStateStaysWithinTwentyFourBits) {
    set_random_state(0xFFFFFF);
    const Real value = random_unit();
    EXPECT_LT(random_state(), 1U << 24);
    EXPECT_EQ(static_cast<double>(value), random_state() / TWO_TO_24);
    set_random_state(0xAB123456);
    EXPECT_EQ(random_state(), 0x123456U);
}

TEST_F(RandomTest, LargestDrawTimesThreeFloorsToTwo) {
    set_random_state(0xC4C4EC); // the state that the largest draw follows
    const double largest = random_unit();
    // The largest draw is 2^-24 short of 1, so three times it is about 2.9999998 and the floor
    // stays below the multiplier.
    EXPECT_EQ(largest, 16777215.0 / TWO_TO_24);
    EXPECT_EQ(services::floor_value(largest * 3), 2.0);
    EXPECT_EQ(services::floor_value(largest * 5), 4.0);
}

TEST(FloorValue, RoundsTowardMinusInfinity) {
    const std::pair<double, double> cases[] = {
        {2.9999998, 2.0}, {3.0, 3.0}, {-0.25, -1.0}, {-3.0, -3.0}, {0.0, 0.0}, {-1e-300, -1.0},
    };
    for (const auto& [x, floor] : cases) {
        EXPECT_EQ(services::floor_value(x), floor) << x;
    }
}

TEST(FloorValue, LeavesRoundToNearestInPlace) {
    // The results do not matter here. A floor that switches the rounding mode has to switch it
    // back, or later arithmetic in the same thread would round downwards too.
    services::floor_value(2.5);
    services::floor_value(-2.5);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

struct TimerCase {
    platform::TimeOfDay clock;
    double seconds;
};

TEST_F(RandomTest, TimerSecondsSinceMidnightAsTheNearestReal) {
    const TimerCase cases[] = {
        {{0, 0, 0, 0}, 0.0},
        {{12, 0, 0, 50}, 43200.5},
        {{23, 59, 59, 99}, 86399.9921875},
        {{0, 0, 0, 1}, static_cast<double>(0.01F)},
        {{18, 12, 16, 1}, 65536.0078125}, // from here on steps of 1/128 second
        {{9, 6, 8, 33}, 32768.328125},    // 32768.33 to the nearest 1/256
    };
    for (const TimerCase& c : cases) {
        platform.clock = c.clock;
        EXPECT_EQ(static_cast<double>(services::timer_seconds()), c.seconds)
            << c.clock.hours << ":" << c.clock.minutes << ":" << c.clock.seconds << "."
            << c.clock.hundredths;
    }
}

TEST_F(RandomTest, IdleStepsLetTheirTimePassAtTheMachinesSpeed) {
    services::pass_idle_steps(5001);
    EXPECT_DOUBLE_EQ(platform.time_passed, services::frame_seconds(5001, 100));
    services::Machine twice_as_fast(platform, 200);
    // From here the faster machine sets the length of a step. The guard is declared after the
    // machine and so destroyed before it. The time passed is not reset, so the last check adds up
    // all three waits.
    const services::MachineInUse in_use(twice_as_fast);
    services::pass_idle_steps(5001);
    services::pass_idle_steps(0);
    EXPECT_DOUBLE_EQ(platform.time_passed, services::frame_seconds(5001, 100) +
                                               services::frame_seconds(5001, 200) +
                                               services::frame_seconds(0, 200));
}

// A host told to stop while time passes: the window closed, the last frame played.
class QuittingPlatform : public TestPlatform {
  public:
    platform::Flow let_time_pass(double) override { return platform::Flow::quit; }
};

TEST_F(RandomTest, AHostThatQuitsWhileIdlingEndsTheProgramWithZero) {
    QuittingPlatform quitting;
    use_platform(quitting);
    try {
        // The quit is not returned to the caller but thrown, so code after an idle wait does not
        // run.
        services::pass_idle_steps(5001);
        FAIL() << "the idle time returned";
    } catch (const services::ProgramEnded& ended) {
        EXPECT_EQ(ended.exit_status, 0);
    }
}

} // namespace
} // namespace klot::testing
