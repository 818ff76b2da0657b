// Every kind of bad input the program can meet, each answered with one clear message and the
// right exit status, with nothing half done: the files a run was asked for are whole or absent.
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/output_files.h"
#include "support/run_program.h"
#include "support/virtual_display.h"

namespace klot::testing {
namespace {

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

enum class Needs { nothing, window, virtual_display };

// One run. In every text, {dir} stands for the run's own empty folder, {fixtures} for
// tests/fixtures and {display} for the virtual display's name.
struct BadInput {
    const char* name;
    std::vector<std::string> arguments;
    int exit_status;
    std::string err; // standard error, all of it
    // What must be in {dir} afterwards; nothing else may be, but the script (no temporaries).
    std::vector<std::pair<std::string, FileCheck>> files = {};
    std::optional<std::string> input = std::nullopt; // piped, then closed; none: /dev/null
    std::string script = "";                         // written to {dir}/script.txt first
    Environment environment = {};
    std::string out = "";
    Needs needs = Needs::nothing;
};

// The row's name stands for it in test names and failure messages.
void PrintTo(const BadInput& row, std::ostream* out) {
    *out << row.name;
}

const std::string HINT = "Try 'klot --help' for more information.\n";
const Environment NO_DESKTOP{{"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"SDL_VIDEODRIVER", std::nullopt}};

std::string refused_value(const std::string& value, const std::string& option,
                          const std::string& expected) {
    return "klot: invalid value '" + value + "' for option '" + option + "' (" + expected + ")\n" +
           HINT;
}

// A run refused before anything ran: it wrote not even the state it was asked for.
BadInput refused(const char* name, std::vector<std::string> arguments, std::string err) {
    arguments.insert(arguments.begin(), {"--headless", "--state", "{dir}/state.json"});
    return {name, std::move(arguments), 2, std::move(err), {{"state.json", FileCheck::absent}}};
}

BadInput bad_script_line(const char* name, const std::string& file, const std::string& line) {
    const std::string path = "{fixtures}/bad_input/" + file;
    return refused(name, {"--script", path}, path + ":" + line + "\n");
}

BadInput unwritable_output(const char* name, const std::string& option, const std::string& path,
                           const std::string& what, const std::string& reason) {
    return refused(name, {option, path},
                   "klot: cannot write " + what + " '" + path + "': " + reason + "\n");
}

const std::vector<BadInput> BAD_INPUTS{
    // The command line.
    refused("unknown_option", {"--frobnicate"},
            "klot: unrecognized option '--frobnicate'\n" + HINT),
    refused("stray_argument", {"extra"}, "klot: unexpected argument 'extra'\n" + HINT),
    refused("option_missing_its_value", {"--clock"},
            "klot: option '--clock' requires an argument\n" + HINT),
    refused("clock_past_midnight", {"--clock", "25:00:00.00"},
            refused_value("25:00:00.00", "--clock", "a time of day such as 12:00:00.50")),
    refused("negative_max_frames", {"--max-frames", "-1"},
            refused_value("-1", "--max-frames", "a whole number, 0 or more")),
    refused("max_frames_not_a_number", {"--max-frames=abc"},
            refused_value("abc", "--max-frames", "a whole number, 0 or more")),
    refused("speed_zero", {"--speed", "0"},
            refused_value("0", "--speed", "a whole number from 1 to 10000")),
    refused("speed_too_high", {"--speed", "10001"},
            refused_value("10001", "--speed", "a whole number from 1 to 10000")),
    refused("scale_zero", {"--scale", "0"},
            refused_value("0", "--scale", "a whole number from 1 to 16")),

    // Script files that cannot be read. Root reads past permission bits, but not a file the
    // kernel closes to everyone, nor memory that is not there.
    refused("missing_script", {"--script", "{dir}/missing.txt"},
            "klot: cannot read script '{dir}/missing.txt': No such file or directory\n"),
    refused("script_is_a_folder", {"--script", "{fixtures}/bad_input"},
            "klot: cannot read script '{fixtures}/bad_input': Is a directory\n"),
    refused("script_closed_to_everyone", {"--script", "/proc/sys/vm/drop_caches"},
            "klot: cannot read script '/proc/sys/vm/drop_caches': Permission denied\n"),
    refused("script_that_fails_to_read", {"--script", "/proc/self/mem"},
            "klot: cannot read script '/proc/self/mem': Input/output error\n"),
    refused("script_without_end", {"--script", "/dev/zero"},
            "/dev/zero:1: line longer than 4096 bytes\n"),

    // Every kind of bad script line, named by its file and line.
    bad_script_line("unknown_directive", "unknown_directive.txt", "4: unknown directive 'jump'"),
    bad_script_line("bad_frame_count", "bad_count.txt", "2: bad frame count '1x'"),
    bad_script_line("frame_count_going_back", "count_going_back.txt",
                    "3: frame count 3 is smaller than the previous one, 5"),
    bad_script_line("unknown_key_name", "unknown_key.txt", "2: unknown key name 'banana'"),
    bad_script_line("bad_clock", "bad_clock.txt",
                    "1: bad clock '12:60:00.00' (expected HH:MM:SS.CC)"),
    bad_script_line("shot_without_path", "missing_shot_path.txt", "2: missing path"),
    bad_script_line(
        "trailing_junk", "trailing_junk.txt",
        "2: unknown end 'now' (expected script, game, window, signal, frames or input)"),
    bad_script_line("overlong_line", "overlong_line.txt", "2: line longer than 4096 bytes"),
    bad_script_line("nul_byte", "nul_byte.txt", "2: NUL byte"),

    // Outputs that could never be written are refused before the run, not found out after it.
    unwritable_output("screenshot_in_missing_folder", "--screenshot", "{dir}/missing/screen.png",
                      "screenshot", "No such file or directory"),
    unwritable_output("screenshot_under_a_file", "--screenshot",
                      "{fixtures}/bad_input/nul_byte.txt/screen.png", "screenshot",
                      "Not a directory"),
    unwritable_output("state_in_missing_folder", "--state", "{dir}/missing/state.json",
                      "state file", "No such file or directory"),
    unwritable_output("state_onto_a_folder", "--state", "{dir}", "state file", "Is a directory"),
    unwritable_output("recording_in_missing_folder", "--record", "{dir}/missing/session.txt",
                      "recording", "No such file or directory"),

    // A shot line that cannot be written is named, and the run goes on to its next shot.
    {.name = "shot_line_that_cannot_be_written",
     .arguments = {"--headless", "--script", "{dir}/script.txt", "--state", "{dir}/state.json"},
     .exit_status = 5,
     .err = "klot: {dir}/script.txt:2: cannot write screenshot '{dir}/missing/frame.png': No "
            "such file or directory\n",
     .files = {{"frame.png", FileCheck::png}, {"state.json", FileCheck::state_json}},
     .script = "0 key space\n2 shot {dir}/missing/frame.png\n"
               "3 shot {dir}/frame.png\n5 end\n"},

    // Standard input that closes at once ends the program as Escape does.
    {.name = "input_closing_at_once",
     .arguments = {"--headless", "--state", "{dir}/state.json", "--screenshot", "{dir}/screen.png",
                   "--record", "{dir}/session.txt"},
     .exit_status = 0,
     .err = "",
     .files = {{"state.json", FileCheck::state_json},
               {"screen.png", FileCheck::png},
               {"session.txt", FileCheck::recording}},
     .input = ""},

    // No desktop: the game's screen cannot be selected, a run-time error with a way out.
    {.name = "window_that_cannot_open",
     .arguments = {"--state", "{dir}/state.json"},
     .exit_status = 1,
     .err = "klot: no window could be opened; try 'klot --headless' to run without one\n"
            "Illegal function call in module KLOT     at address 0001:0001\n",
     .files = {{"state.json", FileCheck::state_json}},
     .environment = NO_DESKTOP,
     .needs = Needs::window},

    // No sound: the window plays on, the point's bell on standard output all the same.
    {.name = "no_audio",
     .arguments = {"--clock", "12:00:00.50", "--speed", "1000", "--script", "{dir}/script.txt",
                   "--state", "{dir}/state.json"},
     .exit_status = 0,
     .err = "klot: no sound device; playing without sound\n",
     .files = {{"state.json", FileCheck::state_json}},
     .script = "0 key space\n103 key space\n110 end\n",
     .environment = {{"DISPLAY", "{display}"},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"SDL_VIDEODRIVER", std::nullopt},
                     {"SDL_AUDIODRIVER", "no-such-driver"}},
     .out = "\a",
     .needs = Needs::virtual_display},
    // ALSA finds no device (here: no configuration): its own complaints stay unprinted.
    {.name = "no_sound_device",
     .arguments = {"--clock", "12:00:00.50", "--script", "{dir}/script.txt"},
     .exit_status = 0,
     .err = "klot: no sound device; playing without sound\n",
     .script = "0 key space\n10 end\n",
     .environment = {{"DISPLAY", "{display}"},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"SDL_VIDEODRIVER", std::nullopt},
                     {"SDL_AUDIODRIVER", "alsa"},
                     {"ALSA_CONFIG_PATH", "{dir}/no-such-alsa.conf"}},
     .needs = Needs::virtual_display},
};

std::string expand(std::string text, const std::vector<std::pair<std::string, std::string>>& as) {
    for (const auto& [token, value] : as) {
        for (std::size_t at = text.find(token); at != std::string::npos;
             at = text.find(token, at + value.size())) {
            text.replace(at, token.size(), value);
        }
    }
    return text;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, GetsOneClearMessageAndTheRightExitStatus) {
    const BadInput& row = GetParam();
    std::optional<VirtualDisplay> display;
    if (row.needs != Needs::nothing && !WINDOW_BUILT) {
        GTEST_SKIP() << "this klot was built without a window";
    }
    if (row.needs == Needs::virtual_display) {
        if (!program_on_path("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed: no window to play without sound";
        }
        display.emplace();
        ASSERT_FALSE(display->name().empty()) << "Xvfb did not start";
    }
    TemporaryDirectory files;
    std::string dir = files.path("");
    dir.pop_back(); // no trailing slash, so that {dir}/name reads as the program prints it
    const std::vector<std::pair<std::string, std::string>> tokens{
        {"{dir}", dir},
        {"{fixtures}", KLOT_FIXTURES},
        {"{display}", display ? display->name() : ""}};

    ProgramCall call;
    for (const std::string& argument : row.arguments) {
        call.arguments.push_back(expand(argument, tokens));
    }
    for (const auto& [name, value] : row.environment) {
        call.environment.emplace_back(name, value ? std::optional{expand(*value, tokens)} : value);
    }
    if (display) {
        call.environment.emplace_back("ASAN_OPTIONS", asan_options_without_leak_checks());
    }
    call.input = row.input ? Input::pipe : Input::none;
    call.input_bytes = row.input.value_or("");
    call.time_limit_seconds = 60;
    if (!row.script.empty()) {
        write_file(dir + "/script.txt", expand(row.script, tokens));
    }
    const ProgramRun run = run_program(KLOT_BINARY, call);

    EXPECT_EQ(run.exit_status, row.exit_status) << run.err;
    EXPECT_EQ(run.err, expand(row.err, tokens));
    EXPECT_EQ(run.out, row.out);
    std::vector<std::string> left;
    if (!row.script.empty()) {
        left.push_back("script.txt");
    }
    for (const auto& [name, check] : row.files) {
        EXPECT_EQ(check_file(dir + "/" + name, check), "");
        if (check != FileCheck::absent) {
            left.push_back(name);
        }
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(folder_entries(dir), left);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, BadInputTest, ::testing::ValuesIn(BAD_INPUTS),
                         [](const auto& param_info) { return std::string{param_info.param.name}; });

} // namespace
} // namespace klot::testing
