// Chosen keys: the names a player may give, the command line that takes them, and which key
// does what.
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/options.h"
#include "runtime/settings.h"
#include "session/key_bindings.h"
#include "support/run_program.h"

namespace {

using namespace klot;
using session::KeyBindings;
using session::KeyReading;
using session::PaddleAction;

// ---- The command line ----------------------------------------------------------------------

struct KeysCase {
    // Also becomes the name of the generated test, so it has to be unique and made of letters,
    // digits and underscores.
    const char* name;
    // The views point into string literals, which live as long as the program; views of temporary
    // strings would dangle by the time the test runs.
    std::vector<std::string_view> arguments;
    const char* refusal; // part of the message; nullptr: taken
};

// Named in the test's output by its case.
void PrintTo(const KeysCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyOptionsTest : public ::testing::TestWithParam<KeysCase> {};

// One body serves both outcomes: a case without a refusal ends after the first check, and the
// others go on to look for their text in the message.
TEST_P(KeyOptionsTest, TakesGoodKeysAndNamesWhatIsWrongWithBadOnes) {
    const KeysCase& c = GetParam();
    auto parsed = runtime::parse_command_line(c.arguments);
    if (c.refusal == nullptr) {
        // The message is fetched only when the assertion fails, and then the variant holds the
        // error, so this std::get does not throw.
        ASSERT_TRUE(std::holds_alternative<runtime::CommandLine>(parsed))
            << std::get<runtime::CommandLineError>(parsed).message;
        return;
    }
    ASSERT_TRUE(std::holds_alternative<runtime::CommandLineError>(parsed));
    const std::string& message = std::get<runtime::CommandLineError>(parsed).message;
    // Only a part of the message is looked for, so the wording around it can change without
    // touching the table.
    EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
}

// Clashes are judged on the four keys that result, not on the arguments alone. "swapped_sides"
// passes because both sides are given, so 'up' is free for the left; "default_key_taken" is
// refused because the right side was not given and still has 'up'. The comma separates the two
// names, so the comma key itself has to be spelled "comma".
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
        KeysCase{"unprintable_name", {"--left-keys", "w,\x1b[2J"}, "unknown key name '\\x1b[2J'"},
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
        KeysCase{"f12", {"--right-keys", "f11,F12"}, "F12 saves a screenshot"},
        KeysCase{"f1", {"--left-keys", "F1,f2"}, "'F1' cannot be chosen: F1 shows the help"},
        KeysCase{"bad_reading", {"--keys", "diagonal"}, "character or position"}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

// A bad key choice is refused before anything runs: nothing is written, exit status 2.
TEST(KeyOptions, ARefusedChoiceEndsTheProgramBeforeTheGame) {
    klot::testing::TemporaryDirectory files;
    klot::testing::ProgramCall call;
    // The folder is new, so a state file in it afterwards could only come from this run. Apart
    // from the keys the arguments are ordinary ones, which leaves the key choice as the reason for
    // the refusal.
    call.arguments = {"--headless", "--state", files.path("state.json"), "--left-keys", "escape,s"};
    const auto run = klot::testing::run_program(KLOT_BINARY, call);
    EXPECT_EQ(run.exit_status, runtime::USAGE_EXIT_STATUS);
    EXPECT_EQ(run.out, "");
    // The whole error output is compared here, unlike in the table above, to pin how the option,
    // the value and the reason are put together.
    EXPECT_EQ(run.err,
              "klot: invalid value 'escape,s' for option '--left-keys' ('escape' cannot be "
              "chosen: Escape ends the game)\nTry 'klot --help' for more information.\n");
    EXPECT_FALSE(klot::testing::file_exists(files.path("state.json")));
}

// ---- The settings file ------------------------------------------------------------------

struct SettingsCase {
    const char* name;
    const char* text;
    // When this is set, the two fields below are not looked at, which is why they have defaults.
    const char* problem;      // part of the refusal; nullptr: read
    const char* left_up = ""; // the left up key's name when read
    KeyReading reading = KeyReading::by_character;
};

void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class KeySettingsTest : public ::testing::TestWithParam<SettingsCase> {};

// A case with a problem must leave no trace of the file in the settings; a readable one is also
// formatted and parsed again.
TEST_P(KeySettingsTest, ReadsTheKeysSectionOrRefusesTheWholeFile) {
    const SettingsCase& c = GetParam();
    const runtime::SettingsRead read = runtime::parse_settings(c.text);
    if (c.problem != nullptr) {
        EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
        // Comparing with a default Settings catches values taken before the error was met. In
        // "same_key_twice" the left line is fine by itself, yet 'w' and 's' must not be kept.
        EXPECT_EQ(read.settings, runtime::Settings{}) << "a refused file gives only the defaults";
        return;
    }
    ASSERT_EQ(read.problem, "");
    // Index 0 is the left side's up key. A file without a [keys] section gives "a", the built-in
    // choice.
    EXPECT_EQ(read.settings.keys.keys[0].name, c.left_up);
    EXPECT_EQ(read.settings.keys.reading, c.reading);
    // What is written reads back the same.
    EXPECT_EQ(runtime::parse_settings(runtime::format_settings(read.settings)).settings,
              read.settings);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KeySettingsTest,
    ::testing::Values(
        SettingsCase{"none", "[window]\nscale = 2\n", nullptr, "a"},
        SettingsCase{"chosen", "[keys]\nreading = position\nleft = w,s\nright = i,k\n", nullptr,
                     "w", KeyReading::by_position},
        SettingsCase{"bad_reading", "[keys]\nreading = diagonal\n", "line 2: 'reading' takes"},
        SettingsCase{"unknown_key", "[keys]\nleft = w,foo\n", "unknown key name 'foo'"},
        // A byte from the file reaches the message escaped, never raw at a terminal.
        SettingsCase{"unprintable_key",
                     "[keys]\nleft = \xe0"
                     "a,\x1b[2J\n",
                     "unknown key name '\\xe0a'"},
        SettingsCase{"reserved_key", "[window]\n[keys]\nright = kp8,escape\n",
                     "line 3: 'right' takes two key names"},
        SettingsCase{"same_key_twice", "[keys]\nleft = w,s\nright = s,x\n",
                     "[keys]: the key 's' is chosen for both left down and right up"}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

// Two merges over the same settings: options that chose no keys take the file's bindings, while
// options that chose some keep their own entirely.
TEST(KeySettings, TheCommandLinesKeysReplaceTheFilesWhole) {
    runtime::Settings settings;
    settings.keys.reading = KeyReading::by_position;
    // The first argument tells the side, and false is the right one. The left keys keep their
    // defaults, so these settings differ from the built-in ones in the right side and the reading.
    settings.keys.set_side(false,
                           {*session::chosen_key_named("i"), *session::chosen_key_named("k")});

    runtime::Options plain;
    runtime::merge_settings_under(plain, settings);
    EXPECT_EQ(plain.keys, settings.keys);

    // Merging side by side would give left k,m from here and right i,k from the file, with 'k' as
    // both left up and right down. Each source is valid alone, so the clash would arise only in
    // the merge. The file's reading by position is left out too.
    const std::vector<std::string_view> arguments{"--left-keys", "k,m"};
    auto parsed = runtime::parse_command_line(arguments);
    ASSERT_TRUE(std::holds_alternative<runtime::CommandLine>(parsed));
    runtime::Options chosen = std::get<runtime::CommandLine>(parsed).options;
    const KeyBindings given = chosen.keys;
    runtime::merge_settings_under(chosen, settings);
    EXPECT_EQ(chosen.keys, given) << "the file's right side would have taken 'k' twice";
}

// ---- Which key does what ------------------------------------------------------------------

constexpr std::uint16_t USAGE_Y = 28;
// These numbers name a key by the place it has on a US keyboard, whatever the layout in use types
// there. action_of takes the place first and the typed character second, and the reading decides
// which of the two counts.
constexpr std::uint16_t USAGE_Z = 29;
constexpr std::uint16_t USAGE_W = 26;
constexpr std::uint16_t USAGE_UP = 82;

// The steps build on one KeyBindings object, so their order matters: each block changes the
// reading or a side and the checks after it rely on what was set before.
TEST(KeyBindings, ReadByCharacterOrByPosition) {
    KeyBindings bindings;
    EXPECT_FALSE(bindings.translates()) << "the game's own keys, read as they always were";
    EXPECT_FALSE(bindings.replaced(PaddleAction::left_down));

    // Changing the reading is enough to need translation, even though the four keys are still the
    // built-in ones.
    bindings.reading = KeyReading::by_position;
    EXPECT_TRUE(bindings.translates());
    // A German layout types 'z' on the key where a US keyboard has 'y', and 'y' on its 'z'.
    EXPECT_EQ(bindings.action_of(USAGE_Z, U'y'), PaddleAction::left_down);
    EXPECT_EQ(bindings.action_of(USAGE_Y, U'z'), std::nullopt);
    EXPECT_TRUE(bindings.replaced(PaddleAction::left_down))
        << "the key typing 'z' is no paddle key";
    EXPECT_FALSE(bindings.replaced(PaddleAction::right_up)) << "the pad's 8 is still Up";

    // The same two presses swap their answers: by character the key that types 'z' moves the
    // paddle, wherever it sits.
    bindings.reading = KeyReading::by_character;
    EXPECT_EQ(bindings.action_of(USAGE_Y, U'z'), PaddleAction::left_down);
    EXPECT_EQ(bindings.action_of(USAGE_Z, U'y'), std::nullopt);

    // Here true means the left side. Only that side changes: the right one still answers to the
    // arrow.
    bindings.set_side(true, {*session::chosen_key_named("w"), *session::chosen_key_named("s")});
    EXPECT_TRUE(bindings.chosen);
    EXPECT_EQ(bindings.action_of(USAGE_W, U'w'), PaddleAction::left_up);
    // An arrow types no character, so 0 is passed and the key is known by its place even when
    // reading by character.
    EXPECT_EQ(bindings.action_of(USAGE_UP, 0), PaddleAction::right_up);
    // The built-in left up key lost its role to 'w', so it counts as replaced; the right side was
    // not set, so its down key does not.
    EXPECT_TRUE(bindings.replaced(PaddleAction::left_up));
    EXPECT_FALSE(bindings.replaced(PaddleAction::right_down));
}

} // namespace
