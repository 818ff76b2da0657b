// Chosen keys: the names a player may give, the command line that takes them, and real X key
// events read by position on a German layout and by character with keys of one's choice.
#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/options.h"
#include "session/key_bindings.h"
#include "session/script.h"
#include "support/output_files.h"
#include "support/run_program.h"
#include "support/virtual_display.h"

namespace {

using namespace klot;
using session::KeyBindings;
using session::KeyReading;
using session::PaddleAction;
using namespace std::chrono_literals;

// ---- The command line ----------------------------------------------------------------------

struct KeysCase {
    const char* name;
    std::vector<std::string_view> arguments;
    const char* refusal; // part of the message; nullptr: taken
};

// Named in the test's output by its case.
void PrintTo(const KeysCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyOptionsTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(KeyOptionsTest, TakesGoodKeysAndNamesWhatIsWrongWithBadOnes) {
    const KeysCase& c = GetParam();
    auto parsed = runtime::parse_command_line(c.arguments);
    if (c.refusal == nullptr) {
        ASSERT_TRUE(std::holds_alternative<runtime::CommandLine>(parsed))
            << std::get<runtime::CommandLineError>(parsed).message;
        return;
    }
    ASSERT_TRUE(std::holds_alternative<runtime::CommandLineError>(parsed));
    const std::string& message = std::get<runtime::CommandLineError>(parsed).message;
    EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Options, KeyOptionsTest,
    ::testing::Values(
        KeysCase{"letters", {"--left-keys", "w,s"}, nullptr},
        KeysCase{"named_and_case_aside",
                 {"--left-keys=Q,kp1", "--right-keys", "PageUp,pagedown"},
                 nullptr},
        KeysCase{"swapped_sides", {"--left-keys", "up,down", "--right-keys", "a,z"}, nullptr},
        KeysCase{"comma_and_symbols", {"--left-keys", "comma,.", "--right-keys", "[,'"}, nullptr},
        KeysCase{"by_position", {"--keys", "position"}, nullptr},
        KeysCase{"unknown_name", {"--left-keys", "w,foo"}, "unknown key name 'foo'"},
        KeysCase{"one_key", {"--left-keys", "w"}, "two key names"},
        KeysCase{"three_keys", {"--right-keys", "i,k,l"}, "two key names"},
        KeysCase{"empty_name", {"--left-keys", ",s"}, "a key name is missing"},
        KeysCase{"same_key_twice", {"--left-keys", "w,w"}, "'w' is chosen for both left up"},
        KeysCase{"same_key_both_sides",
                 {"--left-keys", "w,s", "--right-keys", "s,x"},
                 "'s' is chosen for both left down and right up"},
        KeysCase{"default_key_taken",
                 {"--left-keys", "up,s"},
                 "'up' is chosen for both left up and right up"},
        KeysCase{"escape", {"--left-keys", "escape,s"}, "Escape ends the game"},
        KeysCase{"minus", {"--right-keys", "-,kp2"}, "slows the game down"},
        KeysCase{"pad_plus", {"--right-keys", "kp8,kp+"}, "speeds the game up"},
        KeysCase{"shift", {"--left-keys", "shift,s"}, "modifier keys"},
        KeysCase{"print_screen", {"--left-keys", "printscreen,s"}, "saves a screenshot"},
        KeysCase{"bad_reading", {"--keys", "diagonal"}, "character or position"}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

// A bad key choice is refused before anything runs: nothing is written, exit status 2.
TEST(KeyOptions, ARefusedChoiceEndsTheProgramBeforeTheGame) {
    klot::testing::TemporaryDirectory files;
    klot::testing::ProgramCall call;
    call.arguments = {"--headless", "--state", files.path("state.json"), "--left-keys", "escape,s"};
    const auto run = klot::testing::run_program(KLOT_BINARY, call);
    EXPECT_EQ(run.exit_status, runtime::USAGE_EXIT_STATUS);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "klot: invalid value 'escape,s' for option '--left-keys' ('escape' cannot be "
              "chosen: Escape ends the game)\nTry 'klot --help' for more information.\n");
    EXPECT_FALSE(klot::testing::file_exists(files.path("state.json")));
}

// ---- Which key does what ------------------------------------------------------------------

constexpr std::uint16_t USAGE_Y = 28;
constexpr std::uint16_t USAGE_Z = 29;
constexpr std::uint16_t USAGE_W = 26;
constexpr std::uint16_t USAGE_UP = 82;

TEST(KeyBindings, ReadByCharacterOrByPosition) {
    KeyBindings bindings;
    EXPECT_FALSE(bindings.translates()) << "the game's own keys, read as they always were";
    EXPECT_FALSE(bindings.replaced(PaddleAction::left_down));

    bindings.reading = KeyReading::by_position;
    EXPECT_TRUE(bindings.translates());
    // A German layout types 'z' on the key where a US keyboard has 'y', and 'y' on its 'z'.
    EXPECT_EQ(bindings.action_of(USAGE_Z, U'y'), PaddleAction::left_down);
    EXPECT_EQ(bindings.action_of(USAGE_Y, U'z'), std::nullopt);
    EXPECT_TRUE(bindings.replaced(PaddleAction::left_down))
        << "the key typing 'z' is no paddle key";
    EXPECT_FALSE(bindings.replaced(PaddleAction::right_up)) << "the pad's 8 is still Up";

    bindings.reading = KeyReading::by_character;
    EXPECT_EQ(bindings.action_of(USAGE_Y, U'z'), PaddleAction::left_down);
    EXPECT_EQ(bindings.action_of(USAGE_Z, U'y'), std::nullopt);

    bindings.set_side(true, {*session::chosen_key_named("w"), *session::chosen_key_named("s")});
    EXPECT_TRUE(bindings.chosen);
    EXPECT_EQ(bindings.action_of(USAGE_W, U'w'), PaddleAction::left_up);
    EXPECT_EQ(bindings.action_of(USAGE_UP, 0), PaddleAction::right_up);
    EXPECT_TRUE(bindings.replaced(PaddleAction::left_up));
    EXPECT_FALSE(bindings.replaced(PaddleAction::right_down));
}

// ---- Real X key events ---------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    const char* layout;
    std::vector<std::string> options;
    std::vector<std::string> keys; // xdotool key names, after the space that serves
    std::vector<std::optional<platform::Key>> entries; // what the recording holds for them
    const char* left_paddle_y;
};

constexpr platform::Key GAME_A{'a', 30};
constexpr platform::Key GAME_Z{'z', 44};

// Named in the test's output by its case.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

int run_tool(const std::vector<std::string>& arguments, const std::string& display) {
    klot::testing::ProgramCall call;
    call.arguments.assign(arguments.begin() + 1, arguments.end());
    call.environment = {{"DISPLAY", display}};
    call.time_limit_seconds = 30;
    return klot::testing::run_program(*klot::testing::program_on_path(arguments.front()), call)
        .exit_status;
}

TEST_P(LayoutTest, PaddleKeysReachTheGameAsItsOwn) {
    const LayoutCase& c = GetParam();
    if (!klot::testing::program_on_path("Xvfb") || !klot::testing::program_on_path("xdotool") ||
        !klot::testing::program_on_path("setxkbmap")) {
        GTEST_SKIP() << "needs Xvfb, xdotool and setxkbmap";
    }
    klot::testing::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ASSERT_EQ(run_tool({"setxkbmap", c.layout}, display.name()), 0);

    klot::testing::TemporaryDirectory files;
    klot::testing::ProgramCall call;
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
    call.environment = {{"DISPLAY", display.name()},
                        {"WAYLAND_DISPLAY", std::nullopt},
                        {"SDL_VIDEODRIVER", std::nullopt},
                        {"SDL_AUDIODRIVER", "dummy"},
                        {"ASAN_OPTIONS", klot::testing::asan_options_without_leak_checks()}};
    call.time_limit_seconds = 60;
    auto klot = std::async(std::launch::async,
                           [&call] { return klot::testing::run_program(KLOT_BINARY, call); });

    ASSERT_EQ(run_tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Z U B I"},
                       display.name()),
              0);
    std::vector<std::string> keys{"xdotool", "key", "--delay", "30", "space"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back("Escape");
    ASSERT_EQ(run_tool(keys, display.name()), 0);
    // Keys that came before the title waited are typed ahead: one more Escape ends its wait.
    while (klot.wait_for(500ms) != std::future_status::ready) {
        run_tool({"xdotool", "key", "Escape"}, display.name());
    }
    const auto run = klot.get();
    ASSERT_EQ(run.exit_status, 0) << run.err;

    const std::string recording = klot::testing::read_file(files.path("keys.txt"));
    auto parsed = session::parse_script(recording, "keys.txt");
    ASSERT_TRUE(std::holds_alternative<session::Script>(parsed)) << recording;
    std::vector<std::optional<platform::Key>> entries;
    for (const session::Event& event : std::get<session::Script>(parsed).events) {
        const bool key =
            event.kind == session::EventKind::key || event.kind == session::EventKind::ahead;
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
    replay.arguments = {"--headless", "--script", files.path("keys.txt"), "--state",
                        files.path("replayed.json")};
    const auto replayed = klot::testing::run_program(KLOT_BINARY, replay);
    ASSERT_EQ(replayed.exit_status, 0) << replayed.err;
    EXPECT_EQ(klot::testing::read_file(files.path("replayed.json")), state);
}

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
                   "290"}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

} // namespace
