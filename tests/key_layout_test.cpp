// Real X key events in a window on an X server of the test's own: paddle keys read by
// position on a German layout, by character, and keys of one's choice.
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/key_queue.h"
#include "session/script.h"
#include "support/output_files.h"
#include "support/run_program.h"
#include "support/virtual_display.h"
#include "support/window_session.h"

namespace {

using namespace klot;
using namespace std::chrono_literals;

// One run of the program: the layout and options it gets, the keys typed into its window, and what
// the recording and the final state must then hold.
struct LayoutCase {
    const char* name;
    const char* layout;
    // Added after the arguments common to all cases.
    std::vector<std::string> options;
    std::vector<std::string> keys; // xdotool key names, after the space that serves
    // An empty optional is a press that was recorded but gives the game no key, such as a replaced
    // paddle key or Shift itself.
    std::vector<std::optional<platform::Key>> entries; // what the recording holds for them
    // Text, because it is compared with the JSON field as written. The cases agree on a start at
    // 240 and steps of 50, down adding and up taking away.
    const char* left_paddle_y;
    const char* settings = ""; // the settings file's text, if any
};

// What the game receives for left up and left down, as character and scan code. A chosen or moved
// key must arrive as exactly these values, not as what was really pressed.
constexpr platform::Key GAME_A{'a', 30};
constexpr platform::Key GAME_Z{'z', 44};

// Named in the test's output by its case.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The first element is the program and the rest are its arguments, so the list must not be empty.
// The path is dereferenced unchecked: callers have to make sure beforehand that the tool is on the
// path, as the test does before its first call.
klot::testing::ProgramRun run_tool(const std::vector<std::string>& arguments,
                                   const std::string& display) {
    klot::testing::ProgramCall call;
    call.arguments.assign(arguments.begin() + 1, arguments.end());
    call.environment = {{"DISPLAY", display}};
    call.time_limit_seconds = 30;
    return klot::testing::run_program(*klot::testing::program_on_path(arguments.front()), call);
}

TEST_P(LayoutTest, PaddleKeysReachTheGameAsItsOwn) {
    const LayoutCase& c = GetParam();
    if (!klot::testing::program_on_path("Xvfb") || !klot::testing::program_on_path("xdotool") ||
        !klot::testing::program_on_path("setxkbmap")) {
        GTEST_SKIP() << "needs Xvfb, xdotool and setxkbmap";
    }
    // Declared before the other resources, so it is destroyed after them and the X server outlives
    // the program that draws on it.
    const klot::testing::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    // The layout is set before the program starts, so its first key is already read under it.
    const klot::testing::ProgramRun layout = run_tool({"setxkbmap", c.layout}, display.name());
    ASSERT_EQ(layout.exit_status, 0) << layout.err;

    klot::testing::TemporaryDirectory files;
    std::filesystem::create_directories(files.path("config/klot"));
    // Without a text no file is written, and the program runs on its defaults and options.
    if (*c.settings != 0) {
        klot::testing::write_file(files.path("config/klot/settings.ini"), c.settings);
    }
    klot::testing::ProgramCall call;
    // The clock is fixed so that the end state can be compared with the one of the replay.
    call.arguments = {"--scale",
                      "1",
                      "--mute",
                      "--clock",
                      "12:00:00.00",
                      "--record",
                      files.path("keys.txt"),
                      "--state",
                      files.path("state.json")};
    call.arguments.insert(call.arguments.end(), c.options.begin(), c.options.end());
    call.arguments = klot::testing::played_here(std::move(call.arguments));
    call.environment = klot::testing::window_environment(display.name(), files.path(""));
    call.time_limit_seconds = 60;
    // The program runs beside the test, which has to type into its window meanwhile. The lambda
    // uses call by reference, so call must outlive it. That holds even when an assertion returns
    // early: the future is destroyed before call and waits for the run, which the time limit
    // bounds.
    auto klot = std::async(std::launch::async,
                           [&call] { return klot::testing::run_program(KLOT_BINARY, call); });

    // With --sync the search waits for a visible window of that title; keys typed earlier would
    // reach no window of the game.
    const auto found = run_tool(
        {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Z U B I"}, display.name());
    ASSERT_EQ(found.exit_status, 0) << found.err;
    // A single call types the whole sequence, 30 ms apart: space first, then the keys of the case,
    // then Escape.
    std::vector<std::string> keys{"xdotool", "key", "--delay", "30", "space"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back("Escape");
    const auto typed = run_tool(keys, display.name());
    ASSERT_EQ(typed.exit_status, 0) << typed.err;
    // Keys that came before the title waited are typed ahead: one more Escape ends its wait.
    while (klot.wait_for(500ms) != std::future_status::ready) {
        // The result is ignored because the program may end between the wait and this key, leaving
        // no window to receive it.
        run_tool({"xdotool", "key", "Escape"}, display.name());
    }
    const auto run = klot.get();
    ASSERT_EQ(run.exit_status, 0) << run.err;

    const std::string recording = klot::testing::read_file(files.path("keys.txt"));
    auto parsed = session::parse_script(recording, "keys.txt");
    ASSERT_TRUE(std::holds_alternative<session::Script>(parsed)) << recording;
    std::vector<std::optional<platform::Key>> entries;
    for (const session::Event& event : session::events_of(std::get<session::Script>(parsed))) {
        // Keys typed before the game was ready for them are recorded under a kind of their own;
        // how many there are depends on timing, so both kinds count.
        const bool key =
            event.kind == session::EventKind::key || event.kind == session::EventKind::ahead;
        // Space and Escape come from the test itself, and the loop above sends a varying number of
        // Escapes, so they are left out of the comparison. The entry is tested first because a
        // press without effect has none to read.
        const bool space_or_escape = event.press.entry && (event.press.entry->char_code == ' ' ||
                                                           event.press.entry->char_code == 27);
        if (key && !space_or_escape) {
            entries.push_back(event.press.entry);
        }
    }
    EXPECT_EQ(entries, c.entries) << recording;
    const std::string state = klot::testing::read_file(files.path("state.json"));
    EXPECT_EQ(klot::testing::json_field(state, "left_paddle_y"), c.left_paddle_y);

    // The recording holds the game's own keys: played back alone it ends in the same state.
    klot::testing::ProgramCall replay;
    // No key options are given here, so the replay depends on the recording holding keys that are
    // already translated. The two state files must then match byte for byte.
    replay.arguments = {"--headless", "--script", files.path("keys.txt"), "--state",
                        files.path("replayed.json")};
    const auto replayed = klot::testing::run_program(KLOT_BINARY, replay);
    ASSERT_EQ(replayed.exit_status, 0) << replayed.err;
    EXPECT_EQ(klot::testing::read_file(files.path("replayed.json")), state);
}

// In "german_by_position" two downs and one up give 240 + 50 + 50 - 50 = 290, and the last key
// does nothing. In "german_by_character" the 'y' reaches the game but moves nothing: 240 + 50 - 50
// = 240. In "chosen_keys" the chord shift+s records two presses, Shift with no entry and then the
// 's' as the game's 'z'. In the last case 'w' stays an ordinary key because the command line sets
// aside the file's left keys, and 'i' moves up once to 190.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        // The key of the US "z" types "y" here; the key that types "z" does nothing.
        LayoutCase{"german_by_position",
                   "de",
                   {"--keys", "position"},
                   {"y", "y", "a", "z"},
                   {GAME_Z, GAME_Z, GAME_A, std::nullopt},
                   "290"},
        LayoutCase{"german_by_character",
                   "de",
                   {},
                   {"z", "y", "a"},
                   {platform::Key{'z', 21}, platform::Key{'y', 44}, GAME_A},
                   "240"},
        // Chosen keys give the game's own, Shift or not; the keys they replace do nothing.
        LayoutCase{"chosen_keys",
                   "us",
                   {"--left-keys", "w,s", "--right-keys", "i,k"},
                   {"s", "shift+s", "w", "a", "z", "k"},
                   {GAME_Z, std::nullopt, GAME_Z, GAME_A, std::nullopt, std::nullopt,
                    platform::Key{224, 80}},
                   "290"},
        LayoutCase{"keys_of_the_settings_file",
                   "de",
                   {},
                   {"w", "y", "a"},
                   {GAME_A, GAME_Z, std::nullopt},
                   "240",
                   "[keys]\nreading = position\nleft = w,z\n"},
        LayoutCase{"command_line_over_the_settings_file",
                   "us",
                   {"--left-keys", "i,k"},
                   {"w", "i"},
                   {platform::Key{'w', 17}, GAME_A},
                   "190",
                   "[keys]\nleft = w,s\n"}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

} // namespace
