#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/snapshot_file.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

const std::string FIXTURES = KLOT_FIXTURES;
const std::string CLOCK = "07:15:42.31";

ProgramRun klot(std::vector<std::string> arguments) {
    ProgramCall call;
    call.arguments = std::move(arguments);
    return run_program(KLOT_BINARY, call);
}

class SnapshotFileTest : public ::testing::Test {
  protected:
    // A headless run of input with the outputs named after tag, and more arguments after.
    ProgramRun play(const std::vector<std::string>& input, const std::string& tag,
                    const std::vector<std::string>& more) {
        std::vector<std::string> arguments{"--headless",
                                           "--clock",
                                           CLOCK,
                                           "--state",
                                           files.path(tag + ".json"),
                                           "--screenshot",
                                           files.path(tag + ".png")};
        arguments.insert(arguments.end(), input.begin(), input.end());
        arguments.insert(arguments.end(), more.begin(), more.end());
        return klot(arguments);
    }
    std::string made_snapshot(const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments{"--max-frames", "300", "--save-state", files.path("s")};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const ProgramRun run =
            play({"--script", FIXTURES + "/scripts/rally.txt"}, "first", arguments);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return read_file(files.path("s"));
    }

    TemporaryDirectory files;
};

// The file with its body's byte at offset from the end set to value, under a checksum that
// matches again (the body's 64-bit FNV-1a hash), so that only the value's range can refuse it.
std::string with_body_byte(std::string file, std::size_t from_end, char value) {
    file[file.size() - from_end] = value;
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = file.find("\n\n") + 2; i < file.size(); ++i) {
        hash = (hash ^ static_cast<unsigned char>(file[i])) * 0x100000001b3ULL;
    }
    std::array<char, 17> digits{};
    std::snprintf(digits.data(), digits.size(), "%016llx", static_cast<unsigned long long>(hash));
    file.replace(file.find("\nchecksum ") + 10, 16, digits.data());
    return file;
}

struct Split {
    const char* name;
    std::vector<std::string> input;
    std::uint64_t frames; // where the first process stops
    std::uint64_t total;  // where both runs end
};

// A run cut at frame N into two processes, the second starting from the first's snapshot,
// ends byte for byte as one run: in a rally, in the pause after a point, at the title, and
// against the computer.
TEST_F(SnapshotFileTest, ARunSplitIntoTwoProcessesEndsAsOneRun) {
    const std::string rally = FIXTURES + "/scripts/rally.txt";
    const std::vector<Split> splits{
        {"at the title", {"--script", rally}, 0, 2500},
        {"in the first frame", {"--script", rally}, 1, 2500},
        {"in a rally", {"--script", rally}, 700, 2500},
        {"in the pause after a point", {"--script", rally}, 257, 2500},
        {"one frame before the end", {"--script", rally}, 2499, 2500},
        {"a recording", {"--script", FIXTURES + "/recordings/v1_rally_1500.txt"}, 900, 5000},
        {"the computer's demo", {"--computer", "both"}, 1777, 6000},
        {"against the computer", {"--script", rally, "--computer", "right"}, 1200, 2500},
    };
    for (const Split& split : splits) {
        const std::string total = std::to_string(split.total);
        const ProgramRun one = play(split.input, "one", {"--max-frames", total});
        ASSERT_EQ(one.exit_status, 0) << split.name << ": " << one.err;
        const ProgramRun first =
            play(split.input, "first",
                 {"--max-frames", std::to_string(split.frames), "--save-state", files.path("s")});
        ASSERT_EQ(first.exit_status, 0) << split.name << ": " << first.err;
        const ProgramRun second =
            play(split.input, "second", {"--max-frames", total, "--load-state", files.path("s")});
        ASSERT_EQ(second.exit_status, 0) << split.name << ": " << second.err;
        EXPECT_EQ(read_file(files.path("second.json")), read_file(files.path("one.json")))
            << split.name;
        EXPECT_TRUE(read_file(files.path("second.png")) == read_file(files.path("one.png")))
            << split.name;
        EXPECT_EQ(first.out + second.out, one.out) << split.name << ": the bells";
    }
}

// The first lines say what made the file, so that a person can tell without klot.
TEST_F(SnapshotFileTest, TheFileSaysItsFormatTheKlotTheClockAndTheFrame) {
    const std::string bytes = made_snapshot();
    const std::string start = "klot-snapshot 1\nklot ";
    ASSERT_EQ(bytes.rfind(start, 0), 0u);
    EXPECT_NE(bytes.find("\nclock " + CLOCK + "\nframe 300\nsize "), std::string::npos);
    EXPECT_NE(bytes.find("\nchecksum "), std::string::npos);
}

// A file that is cut short, corrupted, no snapshot, of a newer format or of another klot is
// refused with one line and exit status 2 before the game starts, and nothing is written.
TEST_F(SnapshotFileTest, ABadFileIsRefusedWithOneLineAndStatusTwo) {
    const std::string good = made_snapshot();
    const std::size_t body = good.find("\n\n") + 2;
    // The body ends with the right player's last bool, the computer's generator and machine time.
    const std::string computer = made_snapshot({"--computer", "right"});
    std::string flipped = good;
    flipped[body + 1000] = static_cast<char>(flipped[body + 1000] ^ 0x10);
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"empty", "", "not a klot snapshot"},
        {"a recording", "klot-recording 2\n0 key space\n", "not a klot snapshot"},
        {"a picture", read_file(FIXTURES + "/recordings/v1_escape.png"), "not a klot snapshot"},
        {"cut in its first lines", good.substr(0, 30), "cut short or damaged in its first lines"},
        {"cut in its body", good.substr(0, body + 5000), "cut short: 5000 of its "},
        {"one bit flipped", flipped, "corrupted: its checksum does not match its bytes"},
        {"a byte more", good + "x", "corrupted: its checksum does not match its bytes"},
        {"a newer format", "klot-snapshot 2" + good.substr(15),
         "a snapshot of format 2; this klot reads 1 and older"},
        {"a computer player's bool that is neither 0 nor 1", with_body_byte(computer, 17, 2),
         "corrupted: a value is out of its range"},
        {"another klot", "klot-snapshot 1\nklot 0.9.0" + good.substr(good.find('\n', 16)),
         "made by klot '0.9.0'; this is klot "},
    };
    for (const auto& c : cases) {
        const std::string path = files.path("bad");
        write_file(path, c.bytes);
        const ProgramRun run =
            play({"--script", FIXTURES + "/scripts/rally.txt"}, "refused", {"--load-state", path});
        EXPECT_EQ(run.exit_status, 2) << c.name;
        const std::string line = "klot: '" + path + "': " + c.message;
        EXPECT_EQ(run.err.rfind(line, 0), 0u) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.name << ": " << run.err;
        EXPECT_FALSE(file_exists(files.path("refused.json"))) << c.name;
    }
}

// A file whose checksum matches but whose values are out of their range is refused too.
TEST_F(SnapshotFileTest, AValueOutOfRangeIsRefusedEvenUnderAGoodChecksum) {
    const std::string good = made_snapshot();
    auto parsed = runtime::parse_snapshot(good, "s");
    ASSERT_TRUE(std::holds_alternative<runtime::Snapshot>(parsed)) << std::get<std::string>(parsed);
    runtime::Snapshot snapshot = std::get<runtime::Snapshot>(parsed);
    snapshot.game.stage = static_cast<game::Stage>(9);
    auto refused = runtime::parse_snapshot(runtime::snapshot_file_text(snapshot), "s");
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), "klot: 's': corrupted: a value is out of its range");
}

TEST_F(SnapshotFileTest, SnapshotsAreForHeadlessRunsOnly) {
    const ProgramRun run = klot({"--save-state", files.path("s")});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err.find("option '--save-state' requires '--headless'"), std::string::npos)
        << run.err;
}

} // namespace
} // namespace klot::testing
