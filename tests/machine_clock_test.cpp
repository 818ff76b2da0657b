#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "runtime/program.h"
#include "services/machine.h"
#include "services/machine_clock.h"
#include "services/random_and_timer.h"
#include "support/test_platform.h"

namespace klot::runtime {
namespace {

using services::frame_seconds;

TEST(MachineClock, FrameLengthsAtTheGamesPaces) {
    struct Case {
        std::uint64_t steps;
        int speed_percent;
        double frames_per_second;
    };
    // 5,001 steps is the start pace; each "+" takes 1,000 steps off; 0 steps is a negative
    // frame_delay, and a delay of 0 idles one step.
    const std::array cases{
        Case{5001, 100, 60.0},   Case{4001, 100, 1 / (1 / 60.0 - 0.0025)},
        Case{0, 100, 240.0},     Case{1, 100, 240.0},
        Case{5001, 200, 120.0},  Case{5001, 50, 30.0},
        Case{0, 10000, 24000.0}, Case{0, 1, 2.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        SCOPED_TRACE(c.speed_percent);
        // Within a frame's thousandth: 5,001 steps run 2.5 microseconds over 1/60 s.
        EXPECT_NEAR(1 / frame_seconds(c.steps, c.speed_percent), c.frames_per_second,
                    c.frames_per_second * 1e-3);
    }
    EXPECT_DOUBLE_EQ(frame_seconds(0, 100), 1 / 240.0);
    EXPECT_DOUBLE_EQ(frame_seconds(5001, 100), 5001 * 2.5e-6 + 1 / 240.0);
    EXPECT_DOUBLE_EQ(frame_seconds(5001, 200), frame_seconds(5001, 100) / 2);
    EXPECT_NEAR(frame_seconds(5001, 100) - frame_seconds(4001, 100), 0.0025, 1e-15);
}

// Each frame's time reaches the machine at the program's speed.
TEST(IdleTime, EachFrameLetsItsTimePassAtTheProgramsSpeed) {
    Options options;
    options.speed_percent = 200;
    auto machine = std::make_unique<testing::TestPlatform>();
    testing::TestPlatform& platform = *machine;
    const int status = run_program(options, std::move(machine), [&] {
        services::pass_idle_steps(5001);
        services::pass_idle_steps(0);
        EXPECT_DOUBLE_EQ(platform.time_passed, frame_seconds(5001, 200) + frame_seconds(0, 200));
    });
    EXPECT_EQ(status, 0);
}

// A machine that is told to stop while time passes: the window closed, the last frame played.
class QuittingPlatform : public testing::TestPlatform {
  public:
    platform::Flow let_time_pass(double) override { return platform::Flow::quit; }
};

TEST(IdleTime, AMachineThatQuitsWhileIdlingEndsTheProgramWithZero) {
    const int status = run_program({}, std::make_unique<QuittingPlatform>(), [] {
        services::pass_idle_steps(5001);
        ADD_FAILURE() << "the idle time returned";
        services::raise_error(services::ErrorCode::overflow, services::Service::poll_key);
    });
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace klot::runtime
