// The player's commands, pace and timeline over a replay of numbered frames.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "backends/watch/player_keys.h"
#include "backends/watch/replay_player.h"
#include "backends/watch/timeline.h"

namespace klot::watch {
namespace {

// Frames 0 to last, each a sixtieth of a second of recorded play, points where given.
class CountedReplay final : public Replay {
  public:
    CountedReplay(std::uint64_t last, std::vector<std::uint64_t> points)
        : last_(last), points_(std::move(points)) {}
    std::uint64_t last_frame() const override { return last_; }
    const std::vector<std::uint64_t>& points() const override { return points_; }
    std::uint64_t frame() const override { return frame_; }
    const platform::Framebuffer& screen() const override { return screen_; }
    // Gives the seconds of recorded play passed: a sixtieth for a move to the very next frame and
    // 0 for a jump. A target past the end is held at the last frame, so stepping on from there is
    // no move and gives 0 too.
    double go_to(std::uint64_t frame) override {
        frame = std::min(frame, last_);
        // Worked out before frame_ is overwritten, or no move would count as a step.
        const bool next = frame == frame_ + 1;
        frame_ = frame;
        ++moves;
        return next ? 1.0 / 60 : 0;
    }
    int moves = 0;

  private:
    std::uint64_t last_;
    std::vector<std::uint64_t> points_;
    std::uint64_t frame_ = 0;
    // Not drawn on here, so its pixels stay 0, which the test of the player's picture relies on.
    platform::Framebuffer screen_;
};

// One player runs through the whole table, so each row starts from the frame of the row before.
// Steps stop at either end. A jump looks strictly past the current frame: previous_point goes from
// 101 to 100, but from 100, with no earlier point, to 0. With no later point, next_point stays at
// 1000.
TEST(ReplayPlayer, StepsJumpsAndEnds) {
    CountedReplay replay(1000, {100, 400, 900});
    ReplayPlayer player(replay);
    struct Step {
        Command command;
        std::uint64_t frame;
    };
    const Step steps[] = {
        {Command::frame_back, 0},       {Command::frame_forward, 1},
        {Command::frame_forward, 2},    {Command::next_point, 100},
        {Command::next_point, 400},     {Command::previous_point, 100},
        {Command::frame_forward, 101},  {Command::previous_point, 100},
        {Command::previous_point, 0},   {Command::to_end, 1000},
        {Command::next_point, 1000},    {Command::frame_forward, 1000},
        {Command::previous_point, 900}, {Command::frame_back, 899},
        {Command::to_start, 0},
    };
    for (const Step& step : steps) {
        player.command(step.command);
        EXPECT_EQ(player.frame(), step.frame) << static_cast<int>(step.command);
        EXPECT_FALSE(player.playing());
    }
}

// The marks also carry over from row to row. With 200 to 500 marked, a start at 700 lies past the
// end mark, so the end falls back to 1000; an end at 300 then lies before 700, so the start falls
// back to 0.
TEST(ReplayPlayer, MarksBoundThePartToExport) {
    CountedReplay replay(1000, {100, 400, 900});
    ReplayPlayer player(replay);
    struct Step {
        std::uint64_t frame;
        Command mark;
        std::uint64_t from;
        std::uint64_t to;
    };
    // Unmarked ends are the recording's; a mark past the other one drops it.
    const Step steps[] = {
        {0, Command::to_start, 0, 1000},   {200, Command::mark_from, 200, 1000},
        {500, Command::mark_to, 200, 500}, {700, Command::mark_from, 700, 1000},
        {300, Command::mark_to, 0, 300},   {100, Command::mark_from, 100, 300},
    };
    for (const Step& step : steps) {
        // A mark is set at the frame the player is on, so it is taken there first; marking must
        // not move it.
        player.seek(step.frame);
        player.command(step.mark);
        EXPECT_EQ(player.frame(), step.frame);
        EXPECT_EQ(player.marked_part().from, step.from) << step.frame;
        EXPECT_EQ(player.marked_part().to, step.to) << step.frame;
    }
}

TEST(ReplayPlayer, PlaysAtItsSpeedAndStopsAtTheEnd) {
    struct Case {
        int presses; // of faster (positive) or slower (negative)
        const char* speed;
        std::uint64_t frames_in_a_second;
    };
    // Each press doubles or halves the speed, held between 1/4 and 16. At 60 frames a second, two
    // presses of slower give 15 frames and four of faster give 960; presses beyond those change
    // nothing.
    const Case cases[] = {
        {0, "1x", 60},  {-1, "1/2x", 30}, {-2, "1/4x", 15}, {-5, "1/4x", 15},
        {1, "2x", 120}, {4, "16x", 960},  {9, "16x", 960},
    };
    for (const Case& c : cases) {
        // Long enough that even 960 frames do not reach the end, where the player would stop.
        CountedReplay replay(100000, {});
        ReplayPlayer player(replay);
        for (int i = 0; i < c.presses; ++i) {
            player.command(Command::faster);
        }
        for (int i = 0; i > c.presses; --i) {
            player.command(Command::slower);
        }
        EXPECT_EQ(player.speed_text(), c.speed);
        player.command(Command::play_pause);
        ASSERT_TRUE(player.playing());
        // A second is passed in hundredths because one long pass would be cut to a quarter second.
        // The hundredths do not add up to exactly 1 in floating point, hence the margin of a frame
        // below.
        for (int tick = 0; tick < 100; ++tick) {
            player.pass(0.01);
        }
        EXPECT_NEAR(static_cast<double>(player.frame()), static_cast<double>(c.frames_in_a_second),
                    1.0)
            << c.speed;
    }

    // Half a second of play, so two capped passes of 0.25 * 60 = 15 frames cover it.
    CountedReplay short_one(30, {});
    ReplayPlayer player(short_one);
    player.command(Command::play_pause);
    player.pass(5.0); // a stall: no more than a quarter second is caught up at once
    EXPECT_EQ(player.frame(), 15U);
    // Cut to a quarter second as well: 15 frames more reach 30, the last.
    player.pass(0.5);
    EXPECT_EQ(player.frame(), 30U);
    EXPECT_FALSE(player.playing()) << "it stops at the last frame";
    player.command(Command::play_pause);
    EXPECT_TRUE(player.playing());
    EXPECT_EQ(player.frame(), 0U) << "play at the end starts again";
}

TEST(ReplayPlayer, TheTimelineShowsWhilePausedAndForAWhileAfterACommand) {
    CountedReplay replay(1000, {});
    ReplayPlayer player(replay);
    EXPECT_TRUE(player.timeline_shown());
    player.command(Command::play_pause);
    // Half the time and then the whole of it make one and a half times since the command. The
    // replay has frames to spare, so the player is still playing and the timeline is not shown for
    // being paused.
    player.pass(TIMELINE_SHOWN_SECONDS / 2);
    EXPECT_TRUE(player.timeline_shown());
    player.pass(TIMELINE_SHOWN_SECONDS);
    EXPECT_FALSE(player.timeline_shown());
    // This shows the timeline again without any command, while play goes on.
    player.touched();
    EXPECT_TRUE(player.timeline_shown());
}

TEST(Timeline, APointOnTheBarPicksItsFrame) {
    struct Case {
        int x;
        int y;
        std::optional<std::uint64_t> frame;
    };
    // The last pixel of the bar, not the one after it, so the bar spans BAR_WIDTH - 1 steps and
    // both ends of the replay can be picked. A point 100 pixels in is frame 100 * 10 = 1000.
    const int right = BAR_LEFT + BAR_WIDTH - 1;
    // Ten frames to each pixel of the bar but its first.
    constexpr std::uint64_t LAST = (BAR_WIDTH - 1) * 10;
    // The whole strip from TIMELINE_TOP down answers, not just the bar: left of the bar gives
    // frame 0 and right of it the last. Above the strip there is no frame.
    const Case cases[] = {
        {BAR_LEFT, BAR_TOP, 0},
        {right, BAR_TOP, LAST},
        {0, platform::SCREEN_HEIGHT - 1, 0},
        {platform::SCREEN_WIDTH - 1, TIMELINE_TOP, LAST},
        {BAR_LEFT + 100, BAR_TOP + 3, 1000},
        {320, TIMELINE_TOP - 1, std::nullopt},
        {320, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame_at(c.x, c.y, LAST), c.frame) << c.x << "," << c.y;
    }
}

TEST(Timeline, DrawsOnlyOverTheBottomRows) {
    CountedReplay replay(1000, {250, 500});
    ReplayPlayer player(replay);
    player.seek(500);
    platform::Framebuffer screen;
    // One colour everywhere lets any drawn pixel show. A timeline row drawn wholly in colour 4
    // would look untouched and fail the check.
    screen.fill_all(4);
    draw_timeline(player, screen);
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        bool changed = false;
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            changed = changed || screen.pixel(x, y) != 4;
        }
        // Checks both ways: rows above the timeline keep every pixel, and each row from its top
        // down has at least one changed.
        EXPECT_EQ(changed, y >= TIMELINE_TOP) << "row " << y;
    }
    EXPECT_EQ(status_line(player), "paused  1x   frame 500 of 1000   point 2 of 2");
}

TEST(PlayerKeys, EachKeyGivesItsCommand) {
    struct Case {
        const char* name;
        std::optional<Command> command;
    };
    // Keys without a command must give nullopt, so that they are not taken for the player's.
    const Case cases[] = {
        {"space", Command::play_pause},
        {"+", Command::faster},
        {"=", Command::faster},
        {"-", Command::slower},
        {"right", Command::frame_forward},
        {".", Command::frame_forward},
        {"left", Command::frame_back},
        {",", Command::frame_back},
        {"pagedown", Command::next_point},
        {"pageup", Command::previous_point},
        {"home", Command::to_start},
        {"end", Command::to_end},
        {"[", Command::mark_from},
        {"]", Command::mark_to},
        {"escape", std::nullopt},
        {"g", std::nullopt},
        {"up", std::nullopt},
        {"shift", std::nullopt},
        {"enter", std::nullopt},
    };
    for (const Case& c : cases) {
        // A name added to the table has to be one that key_from_name knows, as its result is
        // dereferenced at once.
        EXPECT_EQ(command_of_key(*platform::key_from_name(c.name)), c.command) << c.name;
    }
    // The numeric pad's + and - type the same characters with keys of their own.
    EXPECT_EQ(command_of_key(*platform::key_from_name("code 43 78")), Command::faster);
    // 45 is the character code of '-', the same as for the main key; the second number differs and
    // must not matter here.
    EXPECT_EQ(command_of_key(*platform::key_from_name("code 45 74")), Command::slower);
}

// A press has to land on the timeline to begin a drag. From then on just x counts, ten frames to a
// pixel, until release.
TEST(Timeline, APressOnTheBarSeeksAndADragGoesOnAlongIt) {
    constexpr std::uint64_t LAST = (BAR_WIDTH - 1) * 10;
    CountedReplay replay(LAST, {});
    ReplayPlayer player(replay);
    TimelineDrag drag;
    EXPECT_FALSE(drag.press(player, BAR_LEFT + 100, TIMELINE_TOP - 1)) << "above the timeline";
    drag.move(player, BAR_LEFT + 300);
    EXPECT_EQ(player.frame(), 0U) << "a move without a press seeks nothing";
    EXPECT_TRUE(drag.press(player, BAR_LEFT + 100, BAR_TOP));
    EXPECT_EQ(player.frame(), 1000U);
    drag.move(player, BAR_LEFT + 200); // wherever the pointer goes up or down
    EXPECT_EQ(player.frame(), 2000U);
    // Held to the bar's left end. This also leaves frame 0 for the check after release, where a
    // drag still going would give 300 * 10 = 3000.
    drag.move(player, -50);
    EXPECT_EQ(player.frame(), 0U) << "past the bar's ends, its ends";
    drag.release();
    drag.move(player, BAR_LEFT + 300);
    EXPECT_EQ(player.frame(), 0U) << "let go";
}

TEST(Timeline, ThePlayersPictureIsTheReplaysWithTheTimelineWhileItShows) {
    CountedReplay replay(1000, {});
    ReplayPlayer player(replay);
    platform::Framebuffer picture;
    // A colour the replay's screen does not have, so a pixel left over from before would show.
    picture.fill_all(9);
    draw_player(player, picture);
    EXPECT_EQ(picture.pixel(5, TIMELINE_TOP - 1), 0) << "the replay's picture, not what was there";
    EXPECT_NE(picture.pixel(BAR_LEFT, BAR_TOP), 0) << "paused: the bar";
    const PlayerPicture paused = picture_of(player);
    EXPECT_TRUE(paused.timeline);
    player.command(Command::play_pause);
    // Frame and timeline are the same as when paused, so the change has to come from the status
    // text.
    EXPECT_NE(picture_of(player), paused) << "the status line says it plays";
    player.pass(TIMELINE_SHOWN_SECONDS + 1);
    EXPECT_FALSE(picture_of(player).timeline);
    EXPECT_EQ(picture_of(player).status, "");
    // The same picture still holds the bar from the first drawing, so the replay's pixels must
    // cover those rows again.
    draw_player(player, picture);
    EXPECT_EQ(picture.pixel(BAR_LEFT, BAR_TOP), 0) << "playing on: the game's picture alone";
}

} // namespace
} // namespace klot::watch
