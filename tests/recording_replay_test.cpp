// A recording opened for watching shows, at any frame it is sent to in any order, the very
// picture a headless replay of it stopped at that frame leaves.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/recording_replay.h"
#include "support/golden.h"
#include "support/run_program.h"

namespace klot::runtime {
namespace {

using klot::testing::TemporaryDirectory;

// Rallies with paddle keys and a serve after each point, well past three snapshots' spacing.
std::string match_script() {
    // The frame numbers rise line by line: round 1 gives 120, 180 and 210, round 2 starts at 240,
    // and round 30 closes with 3690, just before the end at 3700. A 31st round would pass that
    // end.
    std::string text = "clock 12:00:00.50\n0 key space\n";
    for (int i = 1; i <= 30; ++i) {
        const int frame = i * 120;
        text += std::to_string(frame) + " ahead a\n";
        text += std::to_string(frame + 60) + " ahead z\n";
        text += std::to_string(frame + 90) + " key space\n";
    }
    return text + "3700 end\n";
}

klot::testing::ProgramRun klot_run(std::vector<std::string> arguments) {
    klot::testing::ProgramCall call;
    call.arguments = std::move(arguments);
    return klot::testing::run_program(KLOT_BINARY, call);
}

// Each test records the match afresh, then reads the one recording in two ways: open() replays it
// inside the test, headless_picture() through a new run of klot. A fatal failure in SetUp() keeps
// the test body from running, so the tests can count on the recording.
class RecordingReplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        klot::testing::write_file(files_.path("match.txt"), match_script());
        const auto recorded =
            klot_run({"--headless", "--script", files_.path("match.txt"), "--record", recording()});
        ASSERT_EQ(recorded.exit_status, 0) << recorded.err;
    }
    std::string recording() const { return files_.path("match.rec"); }
    // A failure message is reported and turned into null, since ASSERT macros cannot be used in a
    // function that returns a value; callers therefore check for null before use.
    std::unique_ptr<RecordingReplay> open() const {
        auto opened = RecordingReplay::open(recording());
        if (auto* failure = std::get_if<std::string>(&opened)) {
            ADD_FAILURE() << *failure;
            return nullptr;
        }
        return std::move(std::get<std::unique_ptr<RecordingReplay>>(opened));
    }
    // The picture a headless replay of the recording stopped after frames frames shows.
    std::string headless_picture(std::uint64_t frames) const {
        const std::string path = files_.path("at-" + std::to_string(frames) + ".png");
        // The recording is passed as a script, so klot itself plays its keys, and --max-frames
        // stops it at the wanted frame.
        const auto run = klot_run({"--headless", "--script", recording(), "--max-frames",
                                   std::to_string(frames), "--screenshot", path});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        return path;
    }

    TemporaryDirectory files_;
};

TEST_F(RecordingReplayTest, EveryFrameSoughtIsTheRecordedGamesPicture) {
    const auto replay = open();
    ASSERT_NE(replay, nullptr);
    const std::uint64_t last = replay->last_frame();
    const std::uint64_t spacing = replay->spacing();
    ASSERT_GT(last, 3 * spacing) << "the match reaches past three snapshots";
    EXPECT_EQ(replay->frame(), 0U);
    // Forward and back, across snapshots, onto them and just beside them, and the ends.
    const std::vector<std::uint64_t> frames{
        2 * spacing + 7, 3,        spacing,      spacing - 1, spacing + 1, 0, last,
        last - 1,        last / 2, last / 2 + 1, 1,           2 * spacing};
    // Each jump starts where the one before ended, so the order of the list is part of the test:
    // last - 1 is one step back from last, last / 2 + 1 one step on from last / 2, and the 1 after
    // it a long way back.
    for (const std::uint64_t frame : frames) {
        replay->go_to(frame);
        EXPECT_EQ(replay->frame(), frame);
        EXPECT_TRUE(klot::testing::matches_golden(replay->screen(), headless_picture(frame)))
            << "frame " << frame;
    }
    replay->go_to(last + 100);
    EXPECT_EQ(replay->frame(), last) << "past the end is the last frame";
}

TEST_F(RecordingReplayTest, PointsAreTheFramesWhereTheScoreChanged) {
    const auto replay = open();
    ASSERT_NE(replay, nullptr);
    // The reference is held while the replay moves about, so go_to() must leave this list alone.
    // The minimum of five keeps the loop from passing with nothing to check.
    const std::vector<std::uint64_t>& points = replay->points();
    ASSERT_GE(points.size(), 5U);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // A point is the first frame that shows the new score: one at frame 500 needs the old
        // total at 499 and one more at 500. Both sides are added up, as either may have scored.
        // The subtraction is unsigned, so a point at frame 0 would wrap around.
        replay->go_to(points[i] - 1);
        const double before = replay->game_state().left_score + replay->game_state().right_score;
        replay->go_to(points[i]);
        const double after = replay->game_state().left_score + replay->game_state().right_score;
        EXPECT_EQ(after, before + 1) << "point " << i << " at frame " << points[i];
        EXPECT_TRUE(i == 0 || points[i] > points[i - 1]);
    }
}

TEST_F(RecordingReplayTest, StepsGiveTheRecordedGamesTimeOfEachFrame) {
    const auto replay = open();
    ASSERT_NE(replay, nullptr);
    double seconds = 0;
    // Sixty single steps from frame 0, at 1/60 second each, make 1.0; the tolerance of 0.05 is
    // three frames' worth.
    for (int frame = 1; frame <= 60; ++frame) {
        seconds += replay->go_to(static_cast<std::uint64_t>(frame));
    }
    // At the start speed the game shows 60 frames a second.
    EXPECT_NEAR(seconds, 1.0, 0.05);
    EXPECT_EQ(replay->go_to(40), 0) << "a jump takes no time of its own";
}

TEST(RecordingReplayOpening, AFileThatCannotBeWatchedIsRefusedInOneLine) {
    TemporaryDirectory files;
    struct Case {
        const char* name;
        std::string text; // nullptr-like: empty name means no file
        std::string message;
    };
    const Case cases[] = {
        {"missing.rec", "", "cannot read script"},
        {"bad.rec", "klot-recording 2\n0 key space\n5 jump\n", "bad.rec:3: "},
        {"newer.rec", "klot-recording 99\n", "newer"},
        {"nothing.rec", "klot-recording 2\n0 end\n", "holds no frame of play to watch"},
    };
    for (const Case& c : cases) {
        const std::string path = files.path(c.name);
        if (!c.text.empty()) {
            klot::testing::write_file(path, c.text);
        }
        auto opened = RecordingReplay::open(path);
        // Fatal, because std::get below would throw if a replay had been opened.
        ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.name;
        const std::string& message = std::get<std::string>(opened);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

} // namespace
} // namespace klot::runtime
