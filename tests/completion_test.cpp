// The bash completion, run by a real bash against the program built here.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/options.h"
#include "support/run_program.h"

namespace {

using klot::testing::TemporaryDirectory;

struct Completion {
    const char* name;
    std::vector<std::string> words; // after "klot"; the last is the word being completed
    std::string offered;            // one completion a line, sorted
};

// GoogleTest finds PrintTo by the argument's type when it prints a parameter; without it, a
// failing case would show up as a dump of the struct's bytes.
void PrintTo(const Completion& row, std::ostream* out) {
    *out << row.name;
}

// Completes the words as bash does at a Tab, in a folder holding a few files.
std::string complete(const std::vector<std::string>& words) {
    TemporaryDirectory folder;
    for (const char* name : {"match.txt", "shot.png", "end.json"}) {
        klot::testing::write_file(folder.path(name), "");
    }
    // The folder stands beside the files because the png and json cases expect saves to be offered
    // too: a filter on the ending must still let the user step into a folder.
    std::filesystem::create_directory(folder.path("saves"));
    std::string line = "klot";
    for (const std::string& word : words) {
        // Single quotes keep an empty word as an array element of its own. They also mean that a
        // word in the table must not hold a single quote itself.
        line += " '" + word + "'";
    }
    const std::string program_folder = std::filesystem::path{KLOT_BINARY}.parent_path();
    klot::testing::ProgramCall call;
    // COMP_CWORD is the index of the last word: for "--scale" and "1" the array has three
    // elements, so it is 2, and _klot gets "1" as the current word and "--scale" as the one
    // before. An empty COMPREPLY still makes printf print one newline, hence the "\n" expected for
    // --clock.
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

// The options as the program's own usage lists them, one a line, sorted.
std::string every_option() {
    std::vector<std::string> names;
    std::istringstream usage{klot::runtime::usage_text()};
    for (std::string line; std::getline(usage, line);) {
        if (line.starts_with("  --")) {
            // For a line such as "  --scale N" the next space is at 9, so seven characters from
            // index 2 give "--scale". With no space after the name, the length stays huge and
            // substr takes the rest of the line.
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    // Byte order, the same that LC_ALL=C gives the sort in complete().
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) {
        list += name + "\n";
    }
    return list;
}

const std::string EVERY_OPTION = every_option();
// Sorted as text, so 10 to 16 come before 2.
const std::string WHOLE_NUMBERS = "1\n10\n11\n12\n13\n14\n15\n16\n2\n3\n4\n5\n6\n7\n8\n9\n";

// Bash splits words at an equals sign, so "--scale=" reaches the completion as "--scale", "=" and
// an empty word.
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
        Completion{"computer_sides", {"--computer", ""}, "both\nleft\nright\n"},
        Completion{"computer_levels", {"--level", ""}, "1\n2\n3\n4\n5\n"},
        Completion{"clock_has_no_list", {"--clock", ""}, "\n"},
        Completion{"a_value_is_not_an_option", {"--scale", "2", "--mu"}, "--mute\n"}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

} // namespace
