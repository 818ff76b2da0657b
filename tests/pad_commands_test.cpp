// A pad on the start screen, as the window and the page read it: its buttons and stick through
// the controls of either side, then the presses those make as the screen's commands.
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "backends/live/gamepad_input.h"
#include "backends/pad_sides.h"
#include "backends/start/pad_commands.h"

namespace {

using klot::backends::PadControls;
using klot::start::Command;
using klot::start::command_of_pad;

TEST(PadCommands, EitherPadsPressesAreTheScreensCommands) {
    const std::vector<std::pair<const char*, std::optional<Command>>> cases{
        {"a", Command::up},      {"up", Command::up},        {"z", Command::down},
        {"down", Command::down}, {"space", Command::choose}, {"escape", Command::back},
        {"left", std::nullopt},  {"enter", std::nullopt},    {"+", std::nullopt},
    };
    for (const auto& [name, command] : cases) {
        EXPECT_EQ(command_of_pad(*klot::platform::key_from_name(name)), command) << name;
    }
}

enum class Input { dpad_up, dpad_down, stick, south, east, menu };

// What changes on the pad at a time: a button held (1) or let go (0), or the stick's y.
struct Step {
    std::uint32_t at_ms;
    Input input;
    int value;
};

struct PadCase {
    const char* name;
    int side; // 0 the left paddle's pad, 1 the right's
    std::vector<Step> steps;
    std::vector<Command> commands;
};

void PrintTo(const PadCase& c, std::ostream* out) {
    *out << c.name;
}

void apply(PadControls& controls, const Step& step) {
    const bool held = step.value != 0;
    switch (step.input) {
    case Input::dpad_up:
    case Input::dpad_down:
        controls.dpad(step.input == Input::dpad_up, held, step.at_ms);
        break;
    case Input::stick:
        controls.stick(step.value, step.at_ms);
        break;
    case Input::south:
        controls.serve(held);
        break;
    case Input::east:
        controls.back(held);
        break;
    case Input::menu:
        controls.menu(held, step.at_ms);
        break;
    }
}

// The commands the case's steps give, the controls looked at every 10 ms for three seconds.
std::vector<Command> commands_of(const PadCase& c) {
    PadControls controls = klot::backends::controls_for_side(c.side);
    std::deque<klot::platform::KeyPress> presses;
    for (std::uint32_t now = 0; now <= 3000; now += 10) {
        for (const Step& step : c.steps) {
            if (step.at_ms == now) {
                apply(controls, step);
            }
        }
        controls.collect(now, true, presses);
    }
    std::vector<Command> commands;
    for (const klot::platform::KeyPress& press : presses) {
        const std::optional<Command> command = command_of_pad(press);
        EXPECT_TRUE(command.has_value()) << klot::platform::name_of(press);
        if (command) {
            commands.push_back(*command);
        }
    }
    return commands;
}

class PadCommandsTest : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadCommandsTest, GivesTheCommandsOfAHeldKey) {
    EXPECT_EQ(commands_of(GetParam()), GetParam().commands);
}

constexpr Command UP = Command::up;
constexpr Command DOWN = Command::down;

// Held past the key repeat's delay of 250 ms, a direction repeats every 50 ms.
INSTANTIATE_TEST_SUITE_P(
    Values, PadCommandsTest,
    ::testing::Values(
        PadCase{"left_dpad_up_tapped", 0, {{0, Input::dpad_up, 1}, {40, Input::dpad_up, 0}}, {UP}},
        PadCase{"right_dpad_down_tapped",
                1,
                {{0, Input::dpad_down, 1}, {40, Input::dpad_down, 0}},
                {DOWN}},
        PadCase{"left_dpad_down_held",
                0,
                {{0, Input::dpad_down, 1}, {400, Input::dpad_down, 0}},
                {DOWN, DOWN, DOWN, DOWN}},
        PadCase{"right_stick_up_held",
                1,
                {{0, Input::stick, -32768}, {310, Input::stick, 0}},
                {UP, UP, UP}},
        PadCase{"left_stick_resting_off_centre", 0, {{0, Input::stick, 9000}}, {}},
        PadCase{
            "south_takes", 1, {{0, Input::south, 1}, {2000, Input::south, 0}}, {Command::choose}},
        PadCase{"east_goes_back_at_once_and_once",
                0,
                {{0, Input::east, 1}, {2000, Input::east, 0}},
                {Command::back}},
        PadCase{"east_twice",
                1,
                {{0, Input::east, 1}, {20, Input::east, 0}, {40, Input::east, 1}},
                {Command::back, Command::back}},
        PadCase{"start_held_a_second", 0, {{0, Input::menu, 1}}, {Command::back}},
        PadCase{"start_bumped", 1, {{0, Input::menu, 1}, {300, Input::menu, 0}}, {}}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

} // namespace
