/*
 * Tests the pause, the end of the program and the bell against a scripted platform. Key-downs are
 * queued before wait_for_key is called, since none arrive by themselves; afterwards the tests read
 * the ticks that the platform was given and drain the keys with poll_key. The end of the program
 * arrives as a ProgramEnded exception, which the tests catch.
 */
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "services/keyboard_and_texts.h"
#include "services/tone_pause_end.h"
#include "support/test_platform.h"

namespace klot::testing {
namespace {

using services::pause_ticks;
using services::poll_key;
using services::wait_for_key;

using PauseTest = ServicesTest;

struct CountdownCase {
    std::int32_t limit;
    std::uint32_t ticks;
};

TEST(PauseTicks, EighteenPointTwoTicksASecondWithinTheAcceptedLimits) {
    // Ticks are rounded to the nearest whole number: 3 gives 54.6 and so 55, 2 gives 36.4 and so
    // 36. Limits outside 1 to 131071 give 0.
    const CountdownCase cases[] = {
        {1, 18},           {2, 36}, {3, 55}, {4, 73},        {5, 91},     {7, 127},       {8, 146},
        {131071, 2385492}, {0, 0},  {-1, 0}, {INT32_MIN, 0}, {131072, 0}, {INT32_MAX, 0},
    };
    for (const CountdownCase& c : cases) {
        EXPECT_EQ(pause_ticks(c.limit), c.ticks) << c.limit;
    }
}

TEST_F(PauseTest, WaitHandsTheCountdownToThePlatformOnce) {
    const CountdownCase cases[] = {{1, 18}, {3, 55}, {5, 91},    {131071, 2385492},
                                   {0, 0},  {-1, 0}, {131072, 0}};
    for (const CountdownCase& c : cases) {
        platform.key_downs.push_back({platform::Key{'x', 45}});
        // A value that no case expects, so a wait that never reached the platform cannot pass on
        // what the last round left.
        platform.last_wait_ticks = 12345;
        wait_for_key(c.limit);
        EXPECT_EQ(platform.last_wait_ticks, c.ticks) << c.limit;
        EXPECT_TRUE(platform.key_downs.empty()) << "one wait per call";
    }
}

TEST_F(PauseTest, CountdownRunningOutEndsThePause) {
    wait_for_key(1); // no key-down at all: the platform answers Timeout
    EXPECT_EQ(platform.last_wait_ticks, 18U);
    EXPECT_EQ(poll_key(), "");
}

TEST_F(PauseTest, QueuedKeysStayFirstAndTheKeyThatEndsThePauseComesLast) {
    platform.keys().push({'a', 30});
    platform.keys().push({0, 72});
    platform.key_downs.push_back({platform::Key{'z', 44}});
    wait_for_key(0);
    EXPECT_EQ(platform.keys().size(), 3U);
    EXPECT_EQ(poll_key(), "a");
    // The length is given because the text starts with a zero byte, which would end a C string at
    // once. The H is code 72, the second number of the key pushed above.
    EXPECT_EQ(poll_key(), std::string("\0H", 2));
    EXPECT_EQ(poll_key(), "z");
    EXPECT_EQ(poll_key(), "");
}

TEST_F(PauseTest, ShiftAloneEndsThePauseAndLeavesNoKey) {
    // A key-down without a key: it ends the wait but adds nothing to the queue.
    platform.key_downs.push_back({std::nullopt});
    wait_for_key(0);
    EXPECT_EQ(poll_key(), "");
}

TEST_F(PauseTest, ClosedWindowDuringThePauseEndsTheProgram) {
    enter_graphics_mode();
    try {
        wait_for_key(0); // nothing left to press: the platform answers Quit
        FAIL() << "the pause returned";
    } catch (const services::ProgramEnded& ended) {
        EXPECT_EQ(ended.exit_status, 0);
    }
}

TEST_F(PauseTest, EndProgramThrowsStatusZeroAndLeavesTheDisplayToTheProgram) {
    enter_graphics_mode();
    try {
        services::end_program();
        FAIL() << "end_program returned";
    } catch (const services::ProgramEnded& ended) {
        EXPECT_EQ(ended.exit_status, 0);
    }
    EXPECT_TRUE(platform.display_open) << "the program saves the screen before giving it back";
}

TEST_F(PauseTest, BeepSoundsTheMachineBell) {
    services::beep();
    EXPECT_EQ(platform.bells, 1);
}

// A TestPlatform whose bell is the real one: the byte 7 on standard output.
class RealBellPlatform : public TestPlatform {
  public:
    // The qualified call skips TestPlatform's own bell, which only counts.
    void bell() override { Platform::bell(); }
};

// Runs f with file descriptor 1 sent into a pipe and returns what was written there.
template <typename F> std::string standard_output_of(F&& f) {
    // Text still buffered from earlier output has to leave now, or it could end up in the pipe.
    std::fflush(stdout);
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    // Nothing reads the pipe until f returns, so f must write no more than the pipe can hold.
    f();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(ends[1]);
    std::string written;
    char buffer[64];
    // read reports the end only when no write end is open, so descriptor 1 is restored and ends[1]
    // closed before this loop.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        written.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    return written;
}

TEST(Beep, WritesExactlyTheByteSevenToStandardOutput) {
    RealBellPlatform real;
    services::Machine machine(real);
    // Makes beep() act on this machine; there is no fixture here to provide one.
    const services::MachineInUse in_use(machine);
    const std::string written = standard_output_of([] { services::beep(); });
    EXPECT_EQ(written, std::string(1, '\a'));
}

} // namespace
} // namespace klot::testing
