/*
 * Checks how a list of command-line words becomes either a request with its settings or a refusal
 * with a message, and what the usage and version texts hold. The parser is called directly through
 * two small helpers: one hands back the raw variant, the other expects success and unwraps the
 * settings. Tests that use the raw variant first assert which alternative it holds, because
 * std::get throws on the wrong one. Messages are compared whole, so a change of wording in the
 * parser has to be made here too. The tests share no state and can run in any order.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/options.h"

namespace klot::runtime {
namespace {

// Taking a vector lets a test write its words as a braced list. The program's own name is not
// among them: the first element is already an option. The words are views, so the strings behind
// them must outlive the call.
std::variant<CommandLine, CommandLineError> parse(std::vector<std::string_view> arguments) {
    return parse_command_line(arguments);
}

// A refusal is recorded as a failure but does not stop the test: the caller gets default settings
// and its own checks still run.
Options parse_good(std::vector<std::string_view> arguments) {
    auto parsed = parse(arguments);
    // The text after << is evaluated only when the check fails, and then the variant does hold the
    // error; evaluated on success, this std::get would throw.
    EXPECT_TRUE(std::holds_alternative<CommandLine>(parsed))
        << std::get<CommandLineError>(parsed).message;
    return std::holds_alternative<CommandLine>(parsed) ? std::get<CommandLine>(parsed).options
                                                       : Options{};
}

TEST(CommandLine, NothingGivenPlaysInAWindowAtFullSpeed) {
    auto parsed = parse({});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
    const CommandLine& line = std::get<CommandLine>(parsed);
    EXPECT_EQ(line.request, Request::play);
    EXPECT_EQ(line.options.display, Display::window);
    EXPECT_EQ(line.options.speed_percent, 100);
    // 0 is refused as a value for --scale, so here it can only mean that no scale was given.
    EXPECT_EQ(line.options.scale, 0);
    // Absence needs an empty optional here, since 0 is itself a limit that may be given.
    EXPECT_FALSE(line.options.max_frames.has_value());
    EXPECT_FALSE(line.options.clock.has_value());
    EXPECT_TRUE(line.options.script_path.empty());
}

TEST(CommandLine, EveryOptionIsReadInBothSpellings) {
    for (bool joined : {false, true}) {
        // Gives one word or two for the same setting: "--scale=3" when joined, else "--scale" and
        // "3". They are owned strings because the joined word exists nowhere else.
        auto arg = [&](std::string_view name, std::string_view value) {
            return joined ? std::vector<std::string>{std::string{name} + "=" + std::string{value}}
                          : std::vector<std::string>{std::string{name}, std::string{value}};
        };
        std::vector<std::string> words{"--headless", "--fullscreen", "--mute"};
        for (auto [name, value] : std::vector<std::pair<std::string_view, std::string_view>>{
                 {"--script", "s.txt"},
                 {"--record", "r.txt"},
                 {"--clock", "23:59:59.99"},
                 {"--screenshot", "p.png"},
                 {"--state", "s.json"},
                 {"--max-frames", "18446744073709551615"},
                 {"--speed", "250"},
                 {"--scale", "3"}}) {
            for (std::string& word : arg(name, value)) {
                words.push_back(word);
            }
        }
        // The views are made only once the list is complete: a push_back that reallocates moves
        // the strings, and views taken earlier could be left dangling.
        const std::vector<std::string_view> views(words.begin(), words.end());
        const Options options = parse_good(views);
        SCOPED_TRACE(joined ? "--opt=value" : "--opt value");
        EXPECT_EQ(options.display, Display::headless);
        EXPECT_TRUE(options.fullscreen);
        EXPECT_TRUE(options.mute);
        EXPECT_EQ(options.script_path, "s.txt");
        EXPECT_EQ(options.record_path, "r.txt");
        ASSERT_TRUE(options.clock.has_value());
        EXPECT_EQ(options.clock->hours, 23);
        EXPECT_EQ(options.clock->minutes, 59);
        EXPECT_EQ(options.clock->seconds, 59);
        EXPECT_EQ(options.clock->hundredths, 99);
        EXPECT_EQ(options.screenshot_path, "p.png");
        EXPECT_EQ(options.state_path, "s.json");
        // This is 2^64 - 1, the largest value accepted; one more is refused in the table of
        // refusals below.
        EXPECT_EQ(options.max_frames, 18446744073709551615ull);
        EXPECT_EQ(options.speed_percent, 250);
        EXPECT_EQ(options.scale, 3);
    }
}

TEST(CommandLine, TwoPlayersHereIsAWayToPlayOfItsOwn) {
    EXPECT_FALSE(parse_good({}).two_players);
    const Options options = parse_good({"--two-players", "--scale", "2"});
    EXPECT_TRUE(options.two_players);
    EXPECT_FALSE(options.computer.has_value());
    EXPECT_EQ(options.display, Display::window);
}

// Takes both ends of the speed and scale ranges; the values just outside them, 0 and 10001 for
// speed, 0 and 17 for scale, are in the table of refusals.
TEST(CommandLine, ValuesAtTheEndsOfTheirRangesAreTaken) {
    EXPECT_EQ(parse_good({"--speed", "1"}).speed_percent, 1);
    EXPECT_EQ(parse_good({"--speed=10000"}).speed_percent, 10000);
    EXPECT_EQ(parse_good({"--scale=1"}).scale, 1);
    EXPECT_EQ(parse_good({"--scale", "16"}).scale, 16);
    // An empty optional is not equal to 0u, so this also shows that a limit of 0 is kept as given
    // and not dropped.
    EXPECT_EQ(parse_good({"--max-frames", "0"}).max_frames, 0u);
    // A value that looks like an option is still the value, as getopt takes it.
    EXPECT_EQ(parse_good({"--script", "--mute"}).script_path, "--mute");
    // The later of two settings wins.
    EXPECT_EQ(parse_good({"--speed", "50", "--speed=75"}).speed_percent, 75);
    // A closing "--" with nothing after it is accepted; a word after it is refused as an
    // unexpected argument.
    EXPECT_EQ(parse_good({"--mute", "--"}).mute, true);
}

// The first of these options decides and the words after it are not judged: "--bogus" behind "-h"
// raises no error, and "--version" before "--help" gives the version.
TEST(CommandLine, HelpAndVersionEndTheReadingWhereTheyStand) {
    struct Case {
        std::vector<std::string_view> arguments;
        Request request;
    };
    for (const Case& c : std::vector<Case>{{{"--help"}, Request::help},
                                           {{"-h"}, Request::help},
                                           {{"--mute", "-h", "--bogus"}, Request::help},
                                           {{"--version"}, Request::version},
                                           {{"--headless", "--help", "--bogus"}, Request::help},
                                           {{"--version", "--help"}, Request::version}}) {
        auto parsed = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
        EXPECT_EQ(std::get<CommandLine>(parsed).request, c.request);
    }
}

TEST(CommandLine, EachRefusalNamesWhatWasRefused) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string message;
    };
    // An unknown word is quoted whole, with its value, and "-hx" is not split into "-h" and "x".
    // An empty value is told apart from a missing one. Numbers are digits alone: a sign, a leading
    // blank, an exponent or a trailing letter is refused, and 2^64 is refused instead of wrapping
    // to 0.
    const std::vector<Case> cases{
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--bogus=3"}, "unrecognized option '--bogus=3'"},
        {{"-x"}, "unrecognized option '-x'"},
        {{"-hx"}, "unrecognized option '-hx'"},
        {{"--Headless"}, "unrecognized option '--Headless'"},
        {{"game.bas"}, "unexpected argument 'game.bas'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--", "x"}, "unexpected argument 'x'"},
        {{"--headless=yes"}, "option '--headless' doesn't allow an argument"},
        {{"--help=1"}, "option '--help' doesn't allow an argument"},
        {{"--script"}, "option '--script' requires an argument"},
        {{"--headless", "--max-frames"}, "option '--max-frames' requires an argument"},
        {{"--script="}, "invalid value '' for option '--script' (a file name)"},
        {{"--state", ""}, "invalid value '' for option '--state' (a file name)"},
        {{"--clock", "25:00:00.00"},
         "invalid value '25:00:00.00' for option '--clock' (a time of day such as 12:00:00.50)"},
        {{"--clock=noon"},
         "invalid value 'noon' for option '--clock' (a time of day such as 12:00:00.50)"},
        {{"--max-frames", "-1"},
         "invalid value '-1' for option '--max-frames' (a whole number, 0 or more)"},
        {{"--max-frames", "1e6"},
         "invalid value '1e6' for option '--max-frames' (a whole number, 0 or more)"},
        {{"--max-frames", "18446744073709551616"},
         "invalid value '18446744073709551616' for option '--max-frames' (a whole number, 0 or "
         "more)"},
        {{"--speed", "0"},
         "invalid value '0' for option '--speed' (a whole number from 1 to 10000)"},
        {{"--speed=10001"},
         "invalid value '10001' for option '--speed' (a whole number from 1 to 10000)"},
        {{"--speed", " 50"},
         "invalid value ' 50' for option '--speed' (a whole number from 1 to 10000)"},
        {{"--speed", "+50"},
         "invalid value '+50' for option '--speed' (a whole number from 1 to 10000)"},
        {{"--scale", "0"}, "invalid value '0' for option '--scale' (a whole number from 1 to 16)"},
        {{"--scale", "17"},
         "invalid value '17' for option '--scale' (a whole number from 1 to 16)"},
        {{"--scale", "2x"},
         "invalid value '2x' for option '--scale' (a whole number from 1 to 16)"},
        {{"--two-players", "--computer", "left"},
         "option '--two-players' does not go with '--computer'"},
        {{"--host", "--two-players"}, "option '--two-players' does not go with a networked match"},
        {{"--two-players", "--join", "h", "--code", "c"},
         "option '--two-players' does not go with a networked match"},
        {{"--two-players=1"}, "option '--two-players' doesn't allow an argument"},
    };
    for (const Case& c : cases) {
        auto parsed = parse(c.arguments);
        // The expected message labels the failure, as the cases have no names of their own.
        ASSERT_TRUE(std::holds_alternative<CommandLineError>(parsed)) << c.message;
        EXPECT_EQ(std::get<CommandLineError>(parsed).message, c.message);
    }
}

TEST(CommandLine, UsageListsEveryOptionWithItsHelp) {
    const std::string usage = usage_text();
    EXPECT_EQ(usage.rfind("Usage: klot [OPTION]...\n", 0), 0u);
    for (std::string_view option :
         {"--headless", "--script FILE", "--record FILE", "--clock HH:MM:SS.CC",
          "--screenshot FILE.png", "--state FILE.json", "--max-frames N", "--speed PERCENT",
          "--scale N", "--fullscreen", "--windowed", "--mute", "-h, --help", "--version"}) {
        // The newline and two blanks tie the match to the start of an option's line, and the blank
        // after it keeps a longer value name from passing.
        const std::size_t at = usage.find("\n  " + std::string{option} + " ");
        ASSERT_NE(at, std::string::npos) << option;
        // The search starts one past the match, which itself begins with a newline. The longest
        // entry, "--screenshot FILE.png", takes 23 characters with its indent, so a distance above
        // 28 needs more on the line than the option.
        const std::size_t end = usage.find('\n', at + 1);
        // The help text stands on the option's own line, after the blanks that align it.
        EXPECT_GT(end - at, 28u) << option;
    }
}

// Each key is looked for anywhere in the text, so that part of the usage can be laid out anew
// without touching this test.
TEST(CommandLine, UsageNamesTheWindowsOwnKeys) {
    const std::string usage = usage_text();
    for (std::string_view key :
         {"Pause", "Alt+Enter", "Print Screen", "F12", "F1", "Escape", "Up and Down"}) {
        EXPECT_NE(usage.find(key), std::string::npos) << key;
    }
}

TEST(CommandLine, VersionIsTheProgramNameAndItsVersion) {
    const std::string version = version_text();
    ASSERT_TRUE(version.starts_with("klot ") && version.ends_with("\n")) << version;
    // Drops the 5 characters of "klot " and the final newline: "klot 1.2.3\n" has 11 characters,
    // so 5 are kept, "1.2.3". The assertion above guarantees at least 6 characters, without which
    // the unsigned subtraction could wrap.
    const std::string number = version.substr(5, version.size() - 6);
    // Two dots make three parts, and the next check allows nothing but digits and dots, so a
    // suffix such as "-beta" would fail.
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << version;
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << version;
}

} // namespace
} // namespace klot::runtime
