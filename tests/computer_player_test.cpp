#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "backends/backends.h"
#include "game/game_state.h"
#include "runtime/court_view.h"
#include "runtime/program.h"
#include "session/computer_player.h"
#include "session/session.h"
#include "support/output_files.h"
#include "support/run_program.h"
#include "support/test_platform.h"
#include "support/virtual_display.h"

namespace klot::testing {
namespace {

using session::ComputerOptions;
using session::ComputerPlayer;
using session::CourtView;
using session::Paddle;

// The length of one match. Each level plays two of them, so its row in the table rests on 40,000
// frames.
constexpr std::uint64_t TABLE_FRAMES = 20'000;
constexpr platform::TimeOfDay TABLE_CLOCK{12, 0, 0, 50};

// What one paddle did with the balls that came to it.
struct Returns {
    int returned = 0;
    int missed = 0;
    // The cast keeps the fraction, as 19 returned and 1 missed must give 0.95 and not 0. No balls
    // at all count as a share of 0, which avoids dividing by zero.
    double share() const {
        const int balls = returned + missed;
        return balls == 0 ? 0 : static_cast<double>(returned) / balls;
    }
};

// Counts each paddle's returns from what the computer looks at each frame: the ball turns
// right only off the left paddle and left only off the right one, and a point for one side is
// a ball the other missed.
class ReturnCounter {
  public:
    CourtView look(const game::GameState& g) {
        if (g.right_score != right_score_ || g.left_score != left_score_) {
            left.missed += g.right_score > right_score_ ? 1 : 0;
            right.missed += g.left_score > left_score_ ? 1 : 0;
            right_score_ = g.right_score;
            left_score_ = g.left_score;
        } else if (dx_ < 0 && g.ball_dx > 0) {
            ++left.returned;
        } else if (dx_ > 0 && g.ball_dx < 0) {
            ++right.returned;
        }
        dx_ = g.ball_dx;
        ++frames;
        return runtime::court_view(g);
    }
    Returns left;
    Returns right;
    std::uint64_t frames = 0;

  private:
    float dx_ = 0;
    float right_score_ = 0;
    float left_score_ = 0;
};

// A court with the game's sizes; the ball and paddles as each case puts them.
CourtView court(float x, float y, float dx, float dy, float left = 240, float right = 240) {
    // Both paddles default to 240, the middle of the court, so a case names a paddle's place only
    // when it matters.
    return {x, y, dx, dy, left, right, 50, 50, 10};
}

// Keeps "no key" apart from every name, so that a test can compare it with std::nullopt directly.
std::optional<std::string> key_name(const std::optional<platform::KeyPress>& press) {
    if (!press) {
        return std::nullopt;
    }
    return platform::name_of(*press);
}

// The key a computer of the top level presses for the court it sees first.
std::optional<std::string> first_key(Paddle paddle, const CourtView& view) {
    // The conditional below picks which of the two fields is assigned; the other side is left as
    // ComputerOptions sets it, so the key that comes back belongs to the paddle asked about.
    ComputerOptions options;
    (paddle == Paddle::left ? options.left_level : options.right_level) =
        session::MAX_COMPUTER_LEVEL;
    options.look = [view] { return view; };
    ComputerPlayer computer(options, 1);
    return key_name(computer.frame_key(true));
}

TEST(ComputerPlayerTest, HeadsForWhereTheBallMeetsItsLineWallBouncesIncluded) {
    struct Case {
        const char* name;
        Paddle paddle;
        CourtView view;
        std::optional<std::string> key;
    };
    // Larger y is lower on the screen. In the first case the ball needs 20 frames from x 500 to
    // 600 and falls from 300 to 340, below the paddle at 240, so "down". In the top wall case the
    // same 20 frames would lead to -70, which the bounce turns into about 70, still above 240, so
    // "up". The last case has the ball 15 from the paddle's place, which is near enough to stay.
    const std::vector<Case> cases{
        {"a straight flight low", Paddle::right, court(500, 300, 5, 2), "down"},
        {"a straight flight high", Paddle::left, court(300, 200, -4, -1), "a"},
        // Straight on, the ball would end at the bottom; off the bottom wall it comes back to
        // the middle, where the paddle already stands.
        {"off the bottom wall, back to the paddle", Paddle::right, court(200, 400, 5, 5),
         std::nullopt},
        {"off the top wall, still high", Paddle::right, court(500, 30, 5, -5), "up"},
        {"the ball goes away: back to the middle", Paddle::left, court(300, 100, 3, 1, 440), "a"},
        {"never past the highest place", Paddle::left, court(30, 10, -5, -1, 40), std::nullopt},
        {"never past the lowest place", Paddle::right, court(600, 469, 5, 1, 240, 440),
         std::nullopt},
        {"close enough: no key", Paddle::right, court(600, 255, 5, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_key(c.paddle, c.view), c.key) << c.name;
    }
}

TEST(ComputerPlayerTest, PressesOneKeyAFrameAndNoneWhileKeysAreQueued) {
    ComputerOptions options;
    options.left_level = session::MAX_COMPUTER_LEVEL;
    options.right_level = session::MAX_COMPUTER_LEVEL;
    // The ball comes to the right paddle, high; the left paddle stands low, away from the middle.
    options.look = [] { return court(500, 100, 5, -1, 440, 240); };
    ComputerPlayer computer(options, 7);
    // The argument says whether the key queue is empty. A frame refused here must not use up the
    // press, which the next call still expects.
    EXPECT_EQ(key_name(computer.frame_key(false)), std::nullopt) << "a key is still queued";
    // Both paddles want to go up, so "a" for the left one would be a possible answer as well; the
    // ball moves right, and that decides for "up".
    EXPECT_EQ(key_name(computer.frame_key(true)), "up") << "the paddle the ball comes to first";
}

TEST(ComputerPlayerTest, APersonsKeyEndsTheDemoAndTakesTheLeftPaddle) {
    struct Case {
        const char* name;
        bool left;
        bool right;
        bool serves_after;
        bool left_plays_after;
    };
    // The computer serves only while it has both sides. A person's key takes the left paddle away
    // from it just in that case: with the left side alone the computer keeps its paddle, and with
    // the right side alone the left was never its own.
    const std::vector<Case> cases{
        {"a demo", true, true, false, false},
        {"the computer on the left only", true, false, false, true},
        {"the computer on the right only", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComputerOptions options;
        if (c.left) {
            options.left_level = 3;
        }
        if (c.right) {
            options.right_level = 3;
        }
        // Both paddles stand away from where they want to be, the ball far from either.
        options.look = [] { return court(320, 240, 0, 1, 440, 40); };
        ComputerPlayer computer(options, 3);
        EXPECT_EQ(computer.serves(), c.left && c.right);
        computer.person_pressed();
        EXPECT_EQ(computer.serves(), c.serves_after);
        bool left_pressed = false;
        // One frame would prove nothing, as it brings at most one key and that may be the right
        // paddle's. Over many frames a left paddle still in the computer's hands has to show
        // itself by "a" or "z".
        for (int frame = 0; frame < 100; ++frame) {
            const auto key = key_name(computer.frame_key(true));
            left_pressed = left_pressed || key == "a" || key == "z";
        }
        EXPECT_EQ(left_pressed, c.left_plays_after);
    }
}

struct LevelCase {
    int level;
    int reaction_frames;
    int followed_frames; // how far ahead a ball 1000 frames from the paddle is followed
    int error_pixels;
};

// The levels' table, as the README gives it.
const std::vector<LevelCase> LEVELS{
    {1, 50, 10, 160}, {2, 38, 20, 130}, {3, 24, 50, 90}, {4, 12, 120, 70}, {5, 3, 1000, 53},
};

TEST(ComputerPlayerTest, SeesTheCourtAsLateAsItsLevelReacts) {
    // The ball comes to the right paddle high, then jumps low: a computer notices the jump only
    // after its reaction time.
    for (const LevelCase& c : LEVELS) {
        int frame = 0;
        ComputerOptions options;
        options.right_level = c.level;
        options.look = [&frame] {
            // Whatever a level's error, the first row is above the paddle and the second below.
            return frame < 100 ? court(600, 10, 1, 0) : court(600, 469, 1, 0);
        };
        ComputerPlayer computer(options, 5);
        int first_down = -1;
        for (; frame < 200 && first_down < 0; ++frame) {
            if (key_name(computer.frame_key(true)) == "down") {
                first_down = frame;
            }
        }
        EXPECT_EQ(first_down, 100 + c.reaction_frames) << "level " << c.level;
    }
}

// Finds the row the right paddle's player aims at, from which way it presses while the paddle
// it is shown moves: each frame halves the rows the aim may be in.
class AimProbe {
  public:
    AimProbe(int level, std::uint64_t seed) {
        ComputerOptions options;
        options.right_level = level;
        options.look = [this] { return view_; };
        computer_.emplace(options, seed);
    }

    // Shows this ball until the player sees it, however late; then the row it aims at.
    float aim_for(float x, float y, float dx, float dy) {
        view_ = court(x, y, dx, dy);
        view_.paddle_step = 1.0F / 1024; // the player rests within half a step of its aim
        for (int frame = 0; frame < SLOWEST_REACTION; ++frame) {
            computer_->frame_key(true);
        }
        float high = 40; // the paddle's whole range
        float low = 440;
        while (low - high > view_.paddle_step / 4) {
            view_.right_paddle_y = (high + low) / 2;
            const std::optional<std::string> key = key_name(computer_->frame_key(true));
            if (!key) {
                break;
            }
            (*key == "up" ? low : high) = view_.right_paddle_y;
        }
        return view_.right_paddle_y;
    }

  private:
    static constexpr int SLOWEST_REACTION = 60;
    CourtView view_{};
    std::optional<ComputerPlayer> computer_;
};

TEST(ComputerLevelTest, EachLevelFollowsTheBallAsFarAheadAsItsTableSays) {
    constexpr float DX = 0.25F; // exact in binary, as every row below
    constexpr float DY = 0.125F;
    constexpr float LINE = 627; // the right paddle's line for the ball's centre
    for (const LevelCase& c : LEVELS) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level);
        AimProbe probe(c.level, 11);
        // Four frames from its line, the ball is foreseen there: the aim is off by the error.
        const float near = probe.aim_for(LINE - 4 * DX, 240, DX, DY);
        const float error = std::round(near - (240 + 4 * DY));
        EXPECT_LE(std::fabs(error), static_cast<float>(c.error_pixels));
        // Along the same flight, 1000 frames away, the aim is where the ball is once followed.
        const float start = 240 - static_cast<float>(c.followed_frames) * DY;
        const float far = probe.aim_for(LINE - 1000 * DX, start, DX, DY);
        EXPECT_EQ(std::round((far - error - start) / DY), c.followed_frames);
    }
}

TEST(ComputerLevelTest, EachLevelMisjudgesByAsMuchAsItsTableSaysAndNoMore) {
    for (const LevelCase& c : LEVELS) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level);
        AimProbe probe(c.level, 13);
        float least = 0;
        float most = 0;
        // A ball going away: the paddle heads for the middle, off by a new error each flight.
        for (int flight = 1; flight <= 3000; ++flight) {
            const float error =
                probe.aim_for(320, 240, -1, static_cast<float>(flight) / 4096) - 240;
            least = std::min(least, std::round(error));
            most = std::max(most, std::round(error));
        }
        EXPECT_EQ(least, static_cast<float>(-c.error_pixels));
        EXPECT_EQ(most, static_cast<float>(c.error_pixels));
    }
}

// A clock names the computer's play: the seed is the time of day in hundredths.
TEST(ComputerPlayerTest, TheSeedIsTheTimeOfDayInHundredths) {
    const std::vector<std::pair<platform::TimeOfDay, std::uint64_t>> cases{
        {{0, 0, 0, 0}, 0},
        {{0, 0, 0, 1}, 1},
        {{0, 0, 1, 0}, 100},
        {{0, 1, 0, 0}, 6'000},
        {{1, 0, 0, 0}, 360'000},
        {{12, 34, 56, 78}, 4'529'678},
        {{23, 59, 59, 99}, 8'639'999},
    };
    for (const auto& [time, seed] : cases) {
        EXPECT_EQ(session::computer_seed(time), seed) << session::format_clock(time);
    }
}

TEST(ComputerSessionTest, ALiveKeyEndsTheDemoAndIsRecordedBesideTheComputersKeys) {
    TemporaryDirectory files;
    TestPlatform machine;
    session::SessionOptions options;
    options.fixed_clock = TABLE_CLOCK;
    options.record_path = files.path("recording.txt");
    options.computer.left_level = 3;
    options.computer.right_level = 3;
    // Both paddles stand away from the middle, where they go while the ball is far.
    options.computer.look = [] { return court(320, 240, 0, 1, 440, 40); };
    session::Session session(machine, options);
    EXPECT_TRUE(session.computer_serves());
    auto pressed = [&machine] {
        std::string names;
        while (auto key = machine.keys().pop()) {
            names += platform::name_of({*key}) + " ";
        }
        return names;
    };
    session.deliver_due_events();
    EXPECT_EQ(pressed(), "a ") << "the computer's key, into the queue";
    session.key_down(*platform::key_from_name("x"), session::Moment::outside_pause);
    EXPECT_EQ(pressed(), "x ");
    EXPECT_FALSE(session.computer_serves());
    session.deliver_due_events();
    EXPECT_EQ(pressed(), "down ") << "only the right paddle is the computer's now";
    session.finish();
    EXPECT_EQ(read_file(files.path("recording.txt")),
              session::recording_header() + "0 ahead a\n0 ahead x\n0 ahead down\n0 end game\n");
}

// A headless match of both computers at these levels, in this process, seeded by this clock.
ReturnCounter play_match(int left_level, int right_level, const platform::TimeOfDay& clock) {
    ReturnCounter counter;
    session::BackendOptions options;
    options.session.fixed_clock = clock;
    options.session.max_frames = TABLE_FRAMES;
    options.session.computer.left_level = left_level;
    options.session.computer.right_level = right_level;
    runtime::Run run({});
    options.session.computer.look = [&counter, &run] { return counter.look(run.game_state()); };
    EXPECT_EQ(run.play(backends::make_headless_platform(options)), 0);
    EXPECT_EQ(counter.frames, TABLE_FRAMES);
    return counter;
}

// The clocks the levels' table is measured over: one match is too few balls to tell a share.
const std::vector<platform::TimeOfDay> TABLE_CLOCKS{
    {12, 0, 0, 50}, {9, 30, 0, 7}, {23, 59, 59, 99}, {0, 0, 0, 0}, {18, 45, 12, 33}, {6, 7, 8, 9},
};

Returns& operator+=(Returns& sum, const Returns& more) {
    sum.returned += more.returned;
    sum.missed += more.missed;
    return sum;
}

// The balls a computer of this level returns against level 3, playing once on each side.
Returns returns_against_level_3(int level, const platform::TimeOfDay& clock) {
    Returns both = play_match(level, session::DEFAULT_COMPUTER_LEVEL, clock).left;
    both += play_match(session::DEFAULT_COMPUTER_LEVEL, level, clock).right;
    return both;
}

TEST(ComputerLevelTest, EachLevelReturnsMoreBallsThanTheOneBelow) {
    std::array<Returns, session::MAX_COMPUTER_LEVEL> table{};
    std::printf("level  returned  missed  share (against level 3, %llu frames on each side, "
                "%zu clocks)\n",
                static_cast<unsigned long long>(TABLE_FRAMES), TABLE_CLOCKS.size());
    for (int level = session::MIN_COMPUTER_LEVEL; level <= session::MAX_COMPUTER_LEVEL; ++level) {
        Returns& r = table[static_cast<std::size_t>(level - 1)];
        for (const platform::TimeOfDay& clock : TABLE_CLOCKS) {
            r += returns_against_level_3(level, clock);
        }
        std::printf("%5d  %8d  %6d  %5.1f %%\n", level, r.returned, r.missed, 100 * r.share());
        EXPECT_GT(r.returned + r.missed, 300) << "level " << level << " saw too few balls";
    }
    for (std::size_t i = 1; i < table.size(); ++i) {
        EXPECT_GT(table[i].share(), table[i - 1].share()) << "level " << i + 1;
    }
    // The best level still misses now and then: a person can beat it.
    EXPECT_GE(table.back().share(), 0.92);
    EXPECT_LE(table.back().share(), 0.98);
}

TEST(ComputerLevelTest, TheBestLevelLosesPointsAgainstItself) {
    for (const platform::TimeOfDay& clock : TABLE_CLOCKS) {
        const ReturnCounter match =
            play_match(session::MAX_COMPUTER_LEVEL, session::MAX_COMPUTER_LEVEL, clock);
        EXPECT_GT(match.left.missed + match.right.missed, 0) << session::format_clock(clock);
    }
}

// What a headless run left behind.
struct Outputs {
    int exit_status = -1;
    std::string err;
    std::string state;
    std::string screen;
};

class ComputerRunTest : public ::testing::Test {
  protected:
    // The name keeps the outputs of two runs in one test apart; a second run under the same name
    // writes to the same paths. The output options are added after the caller's, so callers must
    // not pass --state or --screenshot themselves.
    Outputs run(const std::string& name, std::vector<std::string> arguments,
                std::vector<std::pair<std::string, std::optional<std::string>>> environment = {}) {
        const std::string state = files.path(name + ".json");
        const std::string screen = files.path(name + ".png");
        arguments.insert(arguments.end(), {"--state", state, "--screenshot", screen});
        ProgramCall call;
        call.arguments = arguments;
        call.environment = std::move(environment);
        const ProgramRun result = run_program(KLOT_BINARY, call);
        return {result.exit_status, result.err, read_file(state), read_file(screen)};
    }
    TemporaryDirectory files;
};

int points_of(const std::string& state) {
    // The sum tells how many points were played, whoever won them: 3 to 2 gives 5. stoi reads the
    // leading digits and throws if there are none, so a run without a state file should be caught
    // by its exit status first.
    return std::stoi(json_field(state, "left_score")) + std::stoi(json_field(state, "right_score"));
}

TEST_F(ComputerRunTest, AMatchAgainstTheComputerReplaysWithoutIt) {
    struct Case {
        const char* name;
        std::vector<std::string> computer;
        std::string person; // the person's keys, as a script; empty: none
    };
    std::string person = "0 key space\n";
    for (int frame = 5; frame < 6000; frame += 37) {
        person += std::to_string(frame) + (frame % 3 == 0 ? " key a\n" : " key z\n");
    }
    const std::vector<Case> cases{
        {"a demo, the computer serving", {"--computer", "both", "--level", "1"}, ""},
        {"a person against the computer", {"--computer", "right", "--level", "2"}, person},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string recording = files.path("recording.txt");
        std::vector<std::string> live{"--headless", "--clock",      "09:30:00.07", "--record",
                                      recording,    "--max-frames", "6000"};
        live.insert(live.end(), c.computer.begin(), c.computer.end());
        if (!c.person.empty()) {
            write_file(files.path("person.txt"), c.person);
            live.insert(live.end(), {"--script", files.path("person.txt")});
        }
        const Outputs played = run("played", live);
        ASSERT_EQ(played.exit_status, 0) << played.err;
        EXPECT_GT(points_of(played.state), 0) << "no point was played\n" << played.state;

        const Outputs replayed =
            run("replayed", {"--headless", "--script", recording, "--max-frames", "6000"});
        ASSERT_EQ(replayed.exit_status, 0) << replayed.err;
        // rng_state among them: the computer never drew from the game's generator.
        EXPECT_EQ(replayed.state, played.state);
        EXPECT_TRUE(replayed.screen == played.screen) << "the screens differ";
    }
}

TEST_F(ComputerRunTest, APersonsKeyEndsTheDemoAndTheComputerNoLongerServes) {
    // The person's key serves at the title: from then on the left paddle is theirs.
    write_file(files.path("person.txt"), "0 key space\n");
    const std::string recording = files.path("recording.txt");
    const Outputs played =
        run("played", {"--headless", "--clock", "09:30:00.07", "--computer", "both", "--script",
                       files.path("person.txt"), "--record", recording, "--max-frames", "20000"});
    ASSERT_EQ(played.exit_status, 0) << played.err;
    // No one serves after the first point, and a headless run with no key to come ends there.
    EXPECT_EQ(points_of(played.state), 1) << played.state;
    // Together with the single point, this shows that the run stopped for want of a serve and not
    // at its frame limit.
    EXPECT_LT(std::stoi(json_field(played.state, "frames")), 20000);
    const std::string text = read_file(recording);
    EXPECT_NE(text.find(" ahead up\n"), std::string::npos) << "the right paddle still plays";
    // The person's script holds only the space key, so an "a" or "z" in the recording could come
    // from no one but a computer still moving the left paddle.
    EXPECT_EQ(text.find(" ahead a\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(" ahead z\n"), std::string::npos) << text;
    // The first and the last match are at the same place only if there is no second one.
    EXPECT_EQ(text.find(" key "), text.rfind(" key ")) << "a serve after the demo ended";
}

TEST_F(ComputerRunTest, StandardInputIsNotReadWhileTheComputerPlays) {
    ProgramCall call;
    // No frame limit is given, so the run has to end by itself even though bytes are waiting on
    // its standard input.
    call.arguments = {"--headless", "--computer", "right", "--state", files.path("end.json")};
    call.input = Input::pipe;
    call.input_bytes = "zzzzzz";
    const ProgramRun result = run_program(KLOT_BINARY, call);
    // No person's key and no script: no one leaves the title, and the run ends there.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(json_field(read_file(files.path("end.json")), "frames"), "0");
}

TEST_F(ComputerRunTest, AWindowDemoServesByItselfAndReplaysHeadless) {
    if (!WINDOW_BUILT) {
        GTEST_SKIP() << "this klot was built without a window";
    }
    const std::string recording = files.path("recording.txt");
    // SDL's dummy drivers let the window and sound code run on a machine with neither a screen nor
    // a sound device.
    const Outputs played = run("window",
                               {"--computer", "both", "--level", "1", "--clock", "09:30:00.07",
                                "--speed", "1000", "--record", recording, "--max-frames", "900"},
                               {{"SDL_VIDEODRIVER", "dummy"},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"ASAN_OPTIONS", asan_options_without_leak_checks()}});
    // Checked before the ASSERT below, which would otherwise report a failure where the test
    // should be skipped.
    if (played.exit_status == 1 && played.state.empty()) {
        GTEST_SKIP() << "built without the window: " << played.err;
    }
    ASSERT_EQ(played.exit_status, 0) << played.err;
    // Reaching the full 900 frames takes a serve after every point, and no person is there to give
    // one.
    EXPECT_EQ(json_field(played.state, "frames"), "900") << "the computer did not serve";
    EXPECT_GT(points_of(played.state), 0);
    const Outputs replayed =
        run("replayed", {"--headless", "--script", recording, "--max-frames", "900"});
    EXPECT_EQ(replayed.state, played.state);
    EXPECT_TRUE(replayed.screen == played.screen) << "the screens differ";
}

TEST(ComputerCommandLineTest, RefusesABadSideOrLevel) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The values lie just outside what is accepted: 0 and 6 around the range 1 to 5, and "Left"
    // because case counts. Both ways of writing a value, after a space and after an equals sign,
    // must lead to the same message.
    const std::vector<Case> cases{
        {{"--computer", "middle"},
         "invalid value 'middle' for option '--computer' (left, right or both)"},
        {{"--computer=Left"}, "invalid value 'Left' for option '--computer' (left, right or both)"},
        {{"--computer"}, "option '--computer' requires an argument"},
        {{"--computer", "right", "--level", "0"},
         "invalid value '0' for option '--level' (a whole number from 1 to 5)"},
        {{"--computer", "left", "--level=6"},
         "invalid value '6' for option '--level' (a whole number from 1 to 5)"},
        {{"--level", "2"}, "option '--level' needs '--computer'"},
    };
    for (const Case& c : cases) {
        ProgramCall call;
        call.arguments = {"--headless"};
        call.arguments.insert(call.arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = run_program(KLOT_BINARY, call);
        EXPECT_EQ(run.exit_status, 2) << c.message;
        // The whole error output is compared, so an extra line fails as well. Standard output must
        // stay empty, which keeps the message out of a pipe.
        EXPECT_EQ(run.err, std::string("klot: ") + c.message +
                               "\nTry 'klot --help' for more information.\n");
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
} // namespace klot::testing
