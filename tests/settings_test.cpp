/*
 * Checks klot's settings on their way from text to Settings, to disk and back, and under the
 * command line. parse_settings takes a text whole or gives the defaults and the first problem with
 * its line. load_settings does this for a file and moves a broken one aside, so that the next load
 * is silent. merge_settings_under lets the command line win over the file, and with_layout lets a
 * choice made in the window win. KeptSettings holds what was last saved; each change must start
 * from its settings(), or an earlier choice is lost.
 */
#include <filesystem>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/kept_settings.h"
#include "runtime/settings.h"
#include "support/output_files.h"
#include "support/run_program.h"

namespace klot::runtime {
namespace {

using klot::testing::file_exists;
using klot::testing::read_file;
using klot::testing::TemporaryDirectory;
using klot::testing::write_file;

struct GoodText {
    const char* name;
    std::string text;
    Settings settings;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of its row type.
// Without it a failure would print the row as raw bytes.
void PrintTo(const GoodText& row, std::ostream* out) {
    *out << row.name;
}

class GoodSettingsText : public ::testing::TestWithParam<GoodText> {};

TEST_P(GoodSettingsText, GivesItsSettings) {
    const SettingsRead read = parse_settings(GetParam().text);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.settings, GetParam().settings);
}

// Settings are filled in field order: scale, fullscreen, one field left at its default, whether
// matches are kept, and the start choices. What a text leaves out must equal the default, so the
// online row expects level 3 without naming a level. In longest_line, "# " and 196 letters make
// 198 characters, the longest line that is taken. The row names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, GoodSettingsText,
    ::testing::Values(
        GoodText{"empty", "", {}},
        GoodText{"comments_and_blanks", "# a comment\n\n; another\n[window]\n\n", {}},
        GoodText{"both", "[window]\nscale = 3\nfullscreen = true\n", {3, true}},
        GoodText{"no_spaces_and_crlf", "[window]\r\nscale=16\r\nfullscreen=off\r\n", {16, false}},
        GoodText{"colon_and_inline_comment", "[window]\nscale: 2 ; doubled\n", {2, false}},
        GoodText{"switch_words", "[window]\nfullscreen = Yes\n", {0, true}},
        GoodText{"zero_fits_the_desktop", "[window]\nscale = 0\n", {0, false}},
        GoodText{"no_final_newline", "[window]\nscale = 4", {4, false}},
        GoodText{
            "longest_line", "[window]\n# " + std::string(196, 'x') + "\nscale = 2\n", {2, false}},
        GoodText{"byte_order_mark", "\xEF\xBB\xBF[window]\nscale = 5\n", {5, false}},
        GoodText{"matches_not_kept", "[recordings]\nkeep = off\n", {0, false, {}, false}},
        GoodText{"matches_kept", "[recordings]\nkeep = true\n[window]\nscale = 1\n", {1, false}},
        GoodText{
            "start_choices",
            "[start]\nplay = computer\ncomputer = left\nlevel = 5\n"
            "address = [::1]:27315\n[pads]\nfirst = right\n",
            {0, false, {}, true, {session::WayToPlay::computer, true, 5, "[::1]:27315", true}}},
        GoodText{"online_and_no_address",
                 "[start]\nplay = online\naddress =\n",
                 {0, false, {}, true, {session::WayToPlay::online, false, 3, "", false}}}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

struct BrokenText {
    const char* name;
    std::string text;
    std::string problem;
};

void PrintTo(const BrokenText& row, std::ostream* out) {
    *out << row.name;
}

class BrokenSettingsText : public ::testing::TestWithParam<BrokenText> {};

TEST_P(BrokenSettingsText, IsRefusedWholeWithItsLine) {
    const SettingsRead read = parse_settings(GetParam().text);
    EXPECT_EQ(read.problem, GetParam().problem);
    EXPECT_EQ(read.settings, Settings{}) << "a broken file gives nothing but the defaults";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenSettingsText,
    ::testing::Values(
        BrokenText{"keep_not_a_switch", "[recordings]\nkeep = maybe\n",
                   "line 2: 'keep' takes true or false, not 'maybe'"},
        BrokenText{"scale_too_large", "[window]\nfullscreen = true\nscale = 17\n",
                   "line 3: 'scale' takes a whole number from 0 to 16, not '17'"},
        BrokenText{"scale_negative", "[window]\nscale = -1\n",
                   "line 2: 'scale' takes a whole number from 0 to 16, not '-1'"},
        BrokenText{"scale_not_a_number", "[window]\nscale = 2x\n",
                   "line 2: 'scale' takes a whole number from 0 to 16, not '2x'"},
        BrokenText{"scale_empty", "[window]\nscale =\n",
                   "line 2: 'scale' takes a whole number from 0 to 16, not ''"},
        BrokenText{"fullscreen_word", "[window]\nfullscreen = maybe\n",
                   "line 2: 'fullscreen' takes true or false, not 'maybe'"},
        BrokenText{"outside_a_section", "scale = 2\n", "line 1: unknown section []"},
        BrokenText{"unknown_section", "[sound]\nvolume = 3\n", "line 2: unknown section [sound]"},
        BrokenText{"unknown_setting", "[window]\nscael = 2\n",
                   "line 2: unknown setting 'scael' in [window]"},
        BrokenText{"given_twice", "[window]\nscale = 2\nscale = 3\n",
                   "line 3: 'scale' is given twice"},
        BrokenText{"continued_value", "[window]\nscale = 2\n  3\n",
                   "line 3: 'scale' is given twice"},
        BrokenText{"no_equals", "[window]\nscale 2\n",
                   "line 2: neither 'name = value' nor a [section]"},
        BrokenText{"unclosed_section", "[window\nscale = 2\n",
                   "line 1: neither 'name = value' nor a [section]"},
        // The first problem is the one named, whichever kind it is.
        BrokenText{"syntax_before_value", "[window]\nnonsense\nscale = 99\n",
                   "line 2: neither 'name = value' nor a [section]"},
        BrokenText{"value_before_syntax", "[window]\nscale = 99\nnonsense\n",
                   "line 2: 'scale' takes a whole number from 0 to 16, not '99'"},
        BrokenText{"nul_byte", std::string{"[window]\nscale = 2\0\n", 20},
                   "line 2: holds a NUL byte"},
        BrokenText{"unknown_way", "[start]\nplay = chess\n",
                   "line 2: 'play' takes two-players, computer or online, not 'chess'"},
        BrokenText{"level_out_of_range", "[start]\nlevel = 6\n",
                   "line 2: 'level' takes a level from 1 to 5, not '6'"},
        BrokenText{"computer_side_word", "[start]\ncomputer = both\n",
                   "line 2: 'computer' takes left or right, not 'both'"},
        BrokenText{"address_with_a_space", "[start]\naddress = host lan\n",
                   "line 2: 'address' takes a host's name or address and its port, such as "
                   "192.168.1.5:27315, not 'host lan'"},
        BrokenText{"address_too_long", "[start]\naddress = " + std::string(41, 'h') + "\n",
                   "line 2: 'address' takes a host's name or address and its port, such as "
                   "192.168.1.5:27315, not '" +
                       std::string(41, 'h') + "'"},
        BrokenText{"port_too_large", "[start]\nport = 65536\n",
                   "line 2: 'port' takes a port from 0 to 65535, not '65536'"},
        BrokenText{"pad_side_word", "[pads]\nfirst = up\n",
                   "line 2: 'first' takes left or right, not 'up'"},
        // A name, value or section from the file reaches the terminal with its bytes shown.
        BrokenText{"unprintable_name",
                   "[window]\nsc\xad\x1b"
                   "ale = 17\n",
                   "line 2: unknown setting 'sc\\xad\\x1b"
                   "ale' in [window]"},
        BrokenText{"unprintable_value", "[start]\nplay = \x1b[2J\n",
                   "line 2: 'play' takes two-players, computer or online, not '\\x1b[2J'"},
        BrokenText{"unprintable_section", "[\x9bwindow]\nscale = 2\n",
                   "line 2: unknown section [\\x9bwindow]"},
        BrokenText{"overlong_line", "[window]\n# " + std::string(197, 'x') + "\nscale = 2\n",
                   "line 2: longer than 198 characters"}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

TEST(SettingsFile, WhatIsSavedLoadsBackAndIsCommented) {
    TemporaryDirectory folder;
    const std::filesystem::path path = folder.path("config/klot/settings.ini");
    Settings chosen;
    chosen.scale = 2;
    chosen.start = {session::WayToPlay::online, true, 1, "host.lan:4000", true};
    chosen.host_port = 0;
    // The first round has to make both folders, and the later ones replace a file that is there.
    // chosen comes last because the text read after the loop is its file.
    for (const Settings& settings : {Settings{}, Settings{7, true}, Settings{1, false}, chosen}) {
        ASSERT_EQ(save_settings(path, settings), std::nullopt) << "the folder is made as needed";
        const SettingsLoad load = load_settings(path);
        EXPECT_EQ(load.report, "");
        EXPECT_EQ(load.settings, settings);
    }
    const std::string text = read_file(path);
    EXPECT_NE(text.find("\n[window]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# true or false\nfullscreen = false\n"), std::string::npos) << text;
    // Saving may go through a temporary file, but after four saves settings.ini has to be the only
    // entry.
    EXPECT_EQ(klot::testing::folder_entries(folder.path("config/klot")),
              std::vector<std::string>{"settings.ini"})
        << "no temporary file is left beside it";
}

TEST(SettingsFile, AMissingFileGivesTheDefaultsSilently) {
    TemporaryDirectory folder;
    // Neither the file nor its folder exists. That is no problem to report, unlike a file that is
    // there and cannot be read.
    const SettingsLoad load = load_settings(folder.path("none/settings.ini"));
    EXPECT_EQ(load.report, "");
    EXPECT_EQ(load.settings, Settings{});
}

TEST(SettingsFile, ABrokenFileIsReportedOnceAndKeptAside) {
    TemporaryDirectory folder;
    const std::string path = folder.path("settings.ini");
    const std::string broken = "[window]\nscale = 3\nfullscreen = sometimes\n";
    write_file(path, broken);
    const SettingsLoad first = load_settings(path);
    EXPECT_EQ(first.settings, Settings{});
    // The report names the first problem, what is used instead and where the file went. scale = 3
    // was valid but is dropped with the rest.
    EXPECT_EQ(first.report, "klot: settings file '" + path +
                                "': line 3: 'fullscreen' takes true or false, not 'sometimes'; "
                                "using the defaults, the file kept as '" +
                                path + ".broken'");
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(read_file(path + ".broken"), broken) << "what the player wrote is not lost";
    // The first load moved the file away, so this one finds none and takes the silent path of a
    // missing file.
    EXPECT_EQ(load_settings(path).report, "") << "reported once, not at every start";
}

TEST(SettingsFile, EveryBrokenFileIsKeptBesideTheOnesBefore) {
    TemporaryDirectory folder;
    const std::string path = folder.path("settings.ini");
    const std::vector<std::string> broken{"[window]\nfullscreen = maybe\n", "bogus line\n",
                                          "[window]\nscale = 99\n"};
    const std::vector<std::string> kept{".broken", ".broken.1", ".broken.2"};
    for (std::size_t n = 0; n < broken.size(); ++n) {
        write_file(path, broken[n]);
        const SettingsLoad load = load_settings(path);
        // Only the end is compared, as the problem differs from file to file. The kept names run
        // .broken, .broken.1, .broken.2: a name already taken is passed over.
        EXPECT_TRUE(load.report.ends_with(", the file kept as '" + path + kept[n] + "'"))
            << load.report;
    }
    // The kept files are read only after all three loads, so that one overwritten by a later load
    // would show.
    for (std::size_t n = 0; n < broken.size(); ++n) {
        EXPECT_EQ(read_file(path + kept[n]), broken[n]) << "nothing the player wrote is lost";
    }
    EXPECT_FALSE(file_exists(path));
}

TEST(SettingsFile, AFileThatCannotBeReadIsReportedAsSuch) {
    TemporaryDirectory folder;
    const std::string path = folder.path("settings.ini");
    // A folder exists but cannot be read as a file, not even by root, so this reaches the
    // unreadable case whoever runs the test.
    std::filesystem::create_directory(path); // a folder where the file should be
    const SettingsLoad load = load_settings(path);
    EXPECT_EQ(load.settings, Settings{});
    EXPECT_NE(load.report.find("settings file '" + path + "': cannot be read"), std::string::npos)
        << load.report;
}

TEST(SettingsFile, SavingWhereNoFolderCanBeMadeGivesTheReason) {
    TemporaryDirectory folder;
    // A plain file named config stands where a folder is needed, so config/klot cannot be made.
    // The system's own reason, "Not a directory", has to come through to the caller.
    write_file(folder.path("config"), "a file, not a folder");
    const auto failure = save_settings(folder.path("config/klot/settings.ini"), Settings{2, true});
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("Not a directory"), std::string::npos) << *failure;
}

// scale and fullscreen are the results expected once the settings have been put under the
// arguments.
struct Merge {
    const char* name;
    std::vector<std::string_view> arguments;
    Settings settings;
    int scale;
    bool fullscreen;
};

void PrintTo(const Merge& row, std::ostream* out) {
    *out << row.name;
}

class SettingsUnderTheCommandLine : public ::testing::TestWithParam<Merge> {};

TEST_P(SettingsUnderTheCommandLine, FillOnlyWhatItLeavesOpen) {
    auto parsed = parse_command_line(GetParam().arguments);
    // std::get below would throw on a failed parse; this stops the test first. The options are
    // then copied out, because the merge changes them in place.
    ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed));
    Options options = std::get<CommandLine>(parsed).options;
    merge_settings_under(options, GetParam().settings);
    EXPECT_EQ(options.scale, GetParam().scale);
    EXPECT_EQ(options.fullscreen, GetParam().fullscreen);
}

// Each of the two is settled by itself: --scale 2 over {3, true} gives 2 and still true.
// --windowed over {3, true} gives false, so a false from the command line must be told apart from
// a switch not given. Of the two window switches the last one counts.
INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsUnderTheCommandLine,
    ::testing::Values(
        Merge{"nothing_given", {}, {3, true}, 3, true}, Merge{"defaults", {}, {}, 0, false},
        Merge{"scale_given", {"--scale", "2"}, {3, true}, 2, true},
        Merge{"fullscreen_given", {"--fullscreen"}, {3, false}, 3, true},
        Merge{"windowed_given", {"--windowed"}, {3, true}, 3, false},
        Merge{"last_of_the_two_wins", {"--windowed", "--fullscreen"}, {}, 0, true},
        Merge{"last_of_the_two_wins_again", {"--fullscreen", "--windowed"}, {0, true}, 0, false}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

// What the window hands back when it closes changes only what the player chose in it.
TEST(SettingsAfterTheWindow, KeepWhatThePlayerDidNotChoose) {
    struct Case {
        const char* name;
        Settings before;
        session::WindowLayout chosen;
        Settings after;
    };
    // The window's part of a file, the rest as the defaults.
    const auto window = [](int scale, bool fullscreen) {
        Settings settings;
        settings.scale = scale;
        settings.fullscreen = fullscreen;
        return settings;
    };
    // An empty optional means that the player did not choose, so the old value stays. A false is a
    // choice: {nullopt, false} over a full screen at scale 2 gives a window at scale 2.
    const std::vector<Case> cases{
        {"nothing chosen: a fitted window stays fitted", window(0, false), {}, window(0, false)},
        {"nothing chosen: a scale stays", window(3, true), {}, window(3, true)},
        {"resized by hand", window(0, false), {2, std::nullopt}, window(2, false)},
        {"full screen switched on", window(0, false), {std::nullopt, true}, window(0, true)},
        {"full screen switched off", window(2, true), {std::nullopt, false}, window(2, false)},
        {"both", window(1, false), {4, true}, window(4, true)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with_layout(c.before, c.chosen), c.after) << c.name;
    }
}

// The start screen and the window's close save one file, each on top of the other.
TEST(KeptSettings, EachSaveKeepsWhatWasSavedBefore) {
    TemporaryDirectory folder;
    const std::filesystem::path path = folder.path("config/klot/settings.ini");
    // The last argument tells whether the file was found broken. With false, keep compares with
    // what it holds and writes only a change.
    KeptSettings kept{path, Settings{3, false}, false};
    kept.keep(kept.settings());
    EXPECT_FALSE(file_exists(path.string())) << "nothing changed, nothing written";
    Settings chosen = kept.settings();
    chosen.start = {session::WayToPlay::computer, true, 4, "", false};
    kept.keep(chosen);
    EXPECT_EQ(load_settings(path).settings, chosen);
    // The layout is laid over kept.settings(), which by now must hold the start choices saved just
    // before. Laid over the settings from the start, it would write those choices away.
    kept.keep(with_layout(kept.settings(), {std::nullopt, true}));
    Settings both = chosen;
    both.fullscreen = true;
    EXPECT_EQ(load_settings(path).settings, both);

    // With the file gone, its being there later proves that keep wrote it. The settings handed in
    // are unchanged, so only the true in the constructor can bring about the write.
    std::filesystem::remove(path);
    KeptSettings broken{path, Settings{}, true};
    broken.keep(broken.settings());
    EXPECT_TRUE(file_exists(path.string())) << "a broken file is written afresh";
    // A missing file gives an empty report as well, so this says something only together with the
    // check that the file exists.
    EXPECT_EQ(load_settings(path).report, "");
}

} // namespace
} // namespace klot::runtime
