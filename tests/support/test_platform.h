#pragma once

#include <deque>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "services/machine.h"
#include "services/run_time_error.h"

namespace klot::testing {

// A platform the test drives by hand: key-downs to hand out, a fixed clock, counted bells.
class TestPlatform : public platform::Platform {
  public:
    // One key-down a wait_key_down hands out; no key means a modifier (no queue entry).
    struct KeyDown {
        std::optional<platform::Key> key;
    };

    bool display_available = true;
    bool display_open = false;
    std::deque<KeyDown> key_downs;
    // Keys pushed into the queue at the start of frame number N (0 = the first frame).
    std::vector<std::pair<std::uint64_t, platform::Key>> keys_at_frame;
    // The frame of this number (0 = the first) finds the window closed: begin_frame gives Quit.
    std::optional<std::uint64_t> quit_at_frame;
    platform::TimeOfDay clock{12, 0, 0, 50};
    int bells = 0;
    double time_passed = 0;
    std::uint32_t last_wait_ticks = 0;
    std::optional<platform::InputSource> source; // unset: the real standard input's
    std::deque<std::uint8_t> input_bytes;

    bool open_display() override;
    void close_display() override { display_open = false; }
    platform::WaitEnd wait_key_down(std::uint32_t ticks) override;
    platform::Flow let_time_pass(double seconds) override {
        time_passed += seconds;
        return platform::Flow::go_on;
    }
    platform::TimeOfDay time_of_day() override { return clock; }
    void bell() override { ++bells; }
    platform::InputSource input_source() override;
    std::optional<std::uint8_t> read_input_byte() override;

  protected:
    platform::Flow deliver_due_events() override;
};

// A fresh machine over a TestPlatform for each test; run-time errors throw
// services::RunTimeError and end_program throws ProgramEnded, as under every program.
class ServicesTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Selects mode 12 as the game does.
    void enter_graphics_mode();
    // A machine switched on afresh over host, in use from now on.
    void use_platform(platform::Platform& host);

    TestPlatform platform;

  private:
    std::optional<services::Machine> machine_;
    std::optional<services::MachineInUse> in_use_;
};

// The run-time error numbers as tests compare them.
constexpr int ILLEGAL_FUNCTION_CALL = static_cast<int>(services::ErrorCode::illegal_function_call);
constexpr int SUBSCRIPT_OUT_OF_RANGE =
    static_cast<int>(services::ErrorCode::subscript_out_of_range);

// Runs f and returns the run-time error code it raised, or 0 when it raised none.
template <typename F> int error_code_of(F&& f) {
    try {
        f();
    } catch (const services::RunTimeError& error) {
        return error.code;
    }
    return 0;
}

} // namespace klot::testing
