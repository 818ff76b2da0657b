// The bash completion, run by a real bash against the program built here.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace {

using klot::testing::TemporaryDirectory;

struct Completion {
    const char* name;
    std::vector<std::string> words; // after "klot"; the last is the word being completed
    std::string offered;            // one completion a line, sorted
};

void PrintTo(const Completion& row, std::ostream* out) {
    *out << row.name;
}

// Completes the words as bash does at a Tab, in a folder holding a few files.
std::string complete(const std::vector<std::string>& words) {
    TemporaryDirectory folder;
    for (const char* name : {"match.txt", "shot.png", "end.json"}) {
        klot::testing::write_file(folder.path(name), "");
    }
    std::filesystem::create_directory(folder.path("saves"));
    std::string line = "klot";
    for (const std::string& word : words) {
        line += " '" + word + "'";
    }
    const std::string program_folder = std::filesystem::path{KLOT_BINARY}.parent_path();
    klot::testing::ProgramCall call;
    call.arguments = {
        "--norc", "--noprofile", "-c",
        "cd '" + folder.path("") + "' && source '" KLOT_DATA "/klot.bash-completion' && " +
            "COMP_WORDS=(" + line + ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && " +
            "_klot klot \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\" && "
            "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort"};
    call.environment = {{"PATH", program_folder + ":/usr/bin:/bin"}};
    const auto run = klot::testing::run_program("/bin/bash", call);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return run.out;
}

class BashCompletion : public ::testing::TestWithParam<Completion> {};

TEST_P(BashCompletion, OffersWhatTheWordBeforeAsksFor) {
    EXPECT_EQ(complete(GetParam().words), GetParam().offered);
}

const std::string EVERY_OPTION =
    "--clock\n--fullscreen\n--headless\n--help\n--max-frames\n--mute\n--record\n--scale\n"
    "--screenshot\n--script\n--speed\n--state\n--version\n--windowed\n";
const std::string WHOLE_NUMBERS = "1\n10\n11\n12\n13\n14\n15\n16\n2\n3\n4\n5\n6\n7\n8\n9\n";

INSTANTIATE_TEST_SUITE_P(
    Words, BashCompletion,
    ::testing::Values(
        Completion{"every_option", {"--"}, EVERY_OPTION},
        Completion{"nothing_typed", {""}, EVERY_OPTION},
        Completion{"after_a_switch", {"--headless", "--sc"}, "--scale\n--screenshot\n--script\n"},
        Completion{"scale_numbers", {"--scale", ""}, WHOLE_NUMBERS},
        Completion{"scale_number_begun", {"--scale", "1"}, "1\n10\n11\n12\n13\n14\n15\n16\n"},
        Completion{"scale_after_equals", {"--scale", "=", ""}, WHOLE_NUMBERS},
        Completion{
            "script_takes_any_file", {"--script", ""}, "end.json\nmatch.txt\nsaves\nshot.png\n"},
        Completion{"record_takes_any_file", {"--record", "m"}, "match.txt\n"},
        Completion{"screenshot_takes_png", {"--screenshot", ""}, "saves\nshot.png\n"},
        Completion{"state_takes_json", {"--state", ""}, "end.json\nsaves\n"},
        Completion{"clock_has_no_list", {"--clock", ""}, "\n"},
        Completion{"a_value_is_not_an_option", {"--scale", "2", "--mu"}, "--mute\n"}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

} // namespace
