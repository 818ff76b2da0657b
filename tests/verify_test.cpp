// A recording proves itself: klot --verify replays it and compares every check line, and
// names the first line that differs, or why there was nothing to compare.
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace klot::testing {
namespace {

// Drops the line ends; a last line without one is kept too. joined() puts an end after every line,
// so text that ended in one comes back unchanged.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The number before the first space, as 240 in "240 key a". A line that starts with no number,
// like the format line, throws.
std::uint64_t frame_of(const std::string& line) {
    return std::stoull(line.substr(0, line.find(' ')));
}

bool is_check(const std::string& line) {
    return line.find(" check ") != std::string::npos;
}

// A match with a paddle key at every frame, so that moving any key by one frame shows.
std::string busy_script() {
    std::string script = "0 key space\n";
    for (int frame = 1; frame < 1200; ++frame) {
        script += std::to_string(frame) + (frame % 2 == 0 ? " key a\n" : " key z\n");
    }
    return script + "1200 key escape\n";
}

ProgramRun klot(std::vector<std::string> arguments) {
    ProgramCall call;
    call.arguments = std::move(arguments);
    return run_program(KLOT_BINARY, call);
}

class VerifyTest : public ::testing::Test {
  protected:
    // Records the session that each test starts from; when that run fails, the assertion keeps the
    // test body from running.
    void SetUp() override {
        write_file(files.path("match.txt"), busy_script());
        const ProgramRun recorded = klot({"--headless", "--clock", "08:15:00.40", "--script",
                                          files.path("match.txt"), "--record", recording()});
        ASSERT_EQ(recorded.exit_status, 0) << recorded.err;
        lines = lines_of(read_file(recording()));
    }
    std::string recording() const { return files.path("recording.txt"); }
    // The index of the n-th check line from the start (n >= 0) or from the end (n < 0).
    std::size_t check_line(int n) const {
        // Looks in lines, the untouched recording, so an index holds for a spoiled copy only while
        // no line before it was added or removed.
        std::vector<std::size_t> checks;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (is_check(lines[i])) {
                checks.push_back(i);
            }
        }
        // A negative n wraps when added to the unsigned size: of 21 checks, -1 gives index 20.
        // at() throws when there is no such check.
        return checks.at(n >= 0 ? static_cast<std::size_t>(n) : checks.size() + n);
    }

    TemporaryDirectory files;
    std::vector<std::string> lines;
};

TEST_F(VerifyTest, AFaithfulRecordingVerifies) {
    const ProgramRun run = klot({"--verify", recording()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Frames 0 to 1200 of the script make 1201.
    EXPECT_EQ(run.out.rfind(recording() + ": verified 1201 frames, ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" checks, final score "), std::string::npos) << run.out;
    // At least one check for every second of play, at 60 frames a second.
    const std::size_t checks = std::stoul(run.out.substr(run.out.find("frames, ") + 8));
    // Whole division: at least 20 checks.
    EXPECT_GE(checks, 1201u / 60);
}

// Each case spoils a copy of the good recording in one place, writes it over the file and expects
// one message and one status: 1 for a difference, 4 for a recording cut short, 2 for a file
// refused.
TEST_F(VerifyTest, TheFirstDifferenceIsNamedByLineAndFrame) {
    struct Case {
        const char* name;
        std::function<std::string(std::vector<std::string>&)> spoil; // gives the expected text
        int exit_status;
    };
    const std::string file = recording();
    // File lines count from 1, the vector from 0, hence the + 1.
    auto at = [&](std::size_t index, std::uint64_t frame) {
        return file + ":" + std::to_string(index + 1) + ": frame " + std::to_string(frame) + ": ";
    };
    const std::vector<Case> cases{
        {"a key line moved by one frame",
         [&](std::vector<std::string>& text) {
             const std::size_t check = check_line(3);
             const std::uint64_t frame = frame_of(text[check]);
             std::size_t key = check;
             // Walks back from the check to the key line of the frame before. With a check at
             // frame 240, the line of frame 239 gets the number 240: the file stays in order, and
             // this check is the first that can see the paddle moved late.
             while (frame_of(text[key]) != frame - 1 || is_check(text[key])) {
                 --key;
             }
             text[key] = std::to_string(frame) + text[key].substr(text[key].find(' '));
             return at(check, frame) + "left_paddle_y is ";
         },
         1},
        {"a check field changed",
         [&](std::vector<std::string>& text) {
             const std::size_t check = check_line(5);
             std::string& line = text[check];
             const std::size_t value = line.find(" ball_x=") + 8;
             const std::size_t end = line.find(' ', value);
             const std::string was = line.substr(value, end - value);
             // The replay still reaches the old value and the file holds the new one: 320 spoiled
             // to 321 must read "ball_x is 320, recorded 321".
             const std::string spoiled = std::to_string(std::stoi(was) + 1);
             line.replace(value, end - value, spoiled);
             return at(check, frame_of(line)) + "ball_x is " + was + ", recorded " + spoiled + "\n";
         },
         1},
        {"a screen hash changed",
         [&](std::vector<std::string>& text) {
             const std::size_t check = check_line(-1); // the last: taken as the session ended
             std::string& line = text[check];
             char& digit = line[line.size() - 1];
             // Any digit becomes another one: 7 turns into 0, and 0 into 1.
             digit = digit == '0' ? '1' : '0';
             return at(check, frame_of(line)) + "screen differs\n";
         },
         1},
        {"the end line moved",
         [&](std::vector<std::string>& text) {
             // The replay still ends at frame 1201, so only the end line disagrees.
             text.back() = "1300 end game";
             return at(text.size() - 1, 1201) +
                    "the replay ended here, the recording goes on to frame 1300\n";
         },
         1},
        {"cut in the middle of a line",
         [&](std::vector<std::string>& text) {
             // Index 4 is the fifth check: halved, it leaves four whole ones that agreed.
             const std::size_t check = check_line(4);
             text.resize(check + 1);
             text.back().resize(text.back().size() / 2);
             return file + ":" + std::to_string(check + 1) +
                    ": the recording is cut short in the middle of this line; 4 checks agreed up "
                    "to frame ";
         },
         4},
        {"cut after a whole line",
         [&](std::vector<std::string>& text) {
             // Here the fifth check stays whole, so five agreed.
             text.resize(check_line(4) + 1);
             return file + ": the recording stops without its end line; 5 checks agreed up to "
                           "frame ";
         },
         4},
        {"a bad check line",
         [&](std::vector<std::string>& text) {
             const std::size_t check = check_line(2);
             // Still a check line by its word, but it ends before the hash.
             text[check] = text[check].substr(0, text[check].find(" screen="));
             return file + ":" + std::to_string(check + 1) + ": bad check: missing screen hash\n";
         },
         2},
        {"a newer format",
         [&](std::vector<std::string>& text) {
             text[0] = "klot-recording 3";
             return file + ":1: recording format version 3 is newer than this klot reads "
                           "(version 2); a later klot plays it\n";
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> text = lines;
        const std::string expected = c.spoil(text);
        std::string written = joined(text);
        // The case's name decides this. With a line end the half line would pass for a whole one,
        // and the case would no longer show a cut inside a line.
        if (std::string_view{c.name}.starts_with("cut in")) {
            written.pop_back(); // no line end after the half line
        }
        write_file(file, written);
        const ProgramRun run = klot({"--verify", file, "--state", files.path("state.json")});
        EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
        // A match at position 0 only: expected may stop before values the test does not know, such
        // as the paddle's place.
        EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
        // One line end means one message, though later checks may differ as well.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
        // The state at the end is saved for a look, unless the file was refused outright.
        EXPECT_EQ(file_exists(files.path("state.json")), c.exit_status != 2);
        // Otherwise the next case would find this case's state.
        std::remove(files.path("state.json").c_str());
    }
}

// Status 3 means that the recording holds nothing to compare; 2 covers an unreadable file and
// options that do not go together. Here the whole message must match, not just its start.
TEST(Verify, WhatCannotBeVerifiedIsSaidWithItsOwnStatus) {
    TemporaryDirectory files;
    const std::string old = std::string{KLOT_FIXTURES} + "/recordings/v1_escape.txt";
    struct Case {
        std::vector<std::string> arguments;
        int exit_status;
        std::string err;
    };
    const std::string missing = files.path("missing.txt");
    const std::vector<Case> cases{
        {{"--verify", old},
         3,
         old + ": no check lines to verify (a recording of an older klot, or a script written by "
               "hand)\n"},
        {{"--verify", missing},
         2,
         "klot: cannot read script '" + missing + "': No such file or directory\n"},
        {{"--verify", old, "--script", old},
         2,
         "klot: --verify plays its own recording; it takes no --script\nTry 'klot --help' for "
         "more information.\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = klot(c.arguments);
        EXPECT_EQ(run.exit_status, c.exit_status) << c.arguments.at(1);
        EXPECT_EQ(run.err, c.err);
    }
}

} // namespace
} // namespace klot::testing
