// The window's pause (the Pause key, a hidden window, the help) and what its title tells the
// player.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "backends/sdl/window_title.h"
#include "backends/start/help_overlay.h"
#include "services/screen_and_boxes.h"
#include "support/run_program.h"
#include "support/window_session.h"

namespace {

using klot::backends::TitleNotes;
using klot::backends::window_title;
using klot::session::SpeedSteps;
using klot::testing::eventually;
using klot::testing::read_file;
using namespace std::chrono_literals;

// The whole title when there is nothing to tell. The window tests wait for exactly this text to
// learn that a pause or a note has ended, so a leftover note makes them fail.
constexpr const char* NAME = "Z U B I - K L O T";

// One row of the title table: the inputs copied into TitleNotes and the text they must add to the
// name.
struct TitleCase {
    const char* name;
    bool paused;
    // Empty means no speed note at all, which differs from zero steps: {0, 5} still gives "speed
    // 0". The first number is the steps asked for, the second the most that take effect, so {7, 5}
    // reads "+7 (no faster than +5)".
    std::optional<SpeedSteps> speed;
    bool caps_lock;
    const char* message;
    // Appended to NAME as it stands, so it carries its own leading " — "; empty when the title is
    // the bare name.
    const char* notes; // what follows the game's name
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TitleCase; a failing row then prints its name.
void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitleTest, SaysEachNoteAfterTheGamesName) {
    const TitleCase& c = GetParam();
    TitleNotes notes;
    notes.paused = c.paused;
    notes.speed = c.speed;
    notes.caps_lock = c.caps_lock;
    notes.message = c.message;
    EXPECT_EQ(window_title(notes), std::string{NAME} + c.notes);
}

constexpr std::optional<SpeedSteps> SAME_SPEED{};

// The "all" row fixes the order of the notes: pause, speed, Caps Lock, message. The row names
// become part of the test names, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Notes, WindowTitleTest,
    ::testing::Values(
        TitleCase{"plain", false, SAME_SPEED, false, "", ""},
        TitleCase{"paused", true, SAME_SPEED, false, "", " — paused — press a key"},
        TitleCase{"faster", false, SpeedSteps{3, 5}, false, "", " — speed +3"},
        TitleCase{"start_speed", false, SpeedSteps{0, 5}, false, "", " — speed 0"},
        TitleCase{"slower", false, SpeedSteps{-2, 5}, false, "", " — speed -2"},
        TitleCase{"at_the_fastest", false, SpeedSteps{5, 5}, false, "", " — speed +5"},
        TitleCase{"past_the_fastest", false, SpeedSteps{7, 5}, false, "",
                  " — speed +7 (no faster than +5)"},
        TitleCase{"caps_lock", false, SAME_SPEED, true, "", " — Caps Lock is on"},
        TitleCase{"message", false, SAME_SPEED, false, "saved ~/Pictures/klot/a.png",
                  " — saved ~/Pictures/klot/a.png"},
        TitleCase{"all", true, SpeedSteps{1, 5}, true, "saved a.png",
                  " — paused — press a key — speed +1 — Caps Lock is on — saved a.png"}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

class WindowPauseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the tests below can use the
        // session without asking again.
        if (auto missing = session_.missing()) {
            GTEST_SKIP() << *missing;
        }
    }
    // Polls, because the window handles a key some time after it was sent. The whole title must
    // match, and running out of time returns false, leaving the caller to report it.
    bool title_becomes(const std::string& title, std::chrono::milliseconds limit = 5s) {
        return eventually([&] { return session_.title() == title; }, limit);
    }
    // Two looks at the screen a while apart show the same picture: nothing moves.
    bool screen_still() {
        const auto before = session_.screenshot();
        std::this_thread::sleep_for(300ms);
        // Two empty pictures would compare equal and pass for a still screen, hence the check on
        // the first.
        return !before.empty() && session_.screenshot() == before;
    }
    // Each try takes a fresh pair of pictures 100 ms apart, so a moment in which nothing moves
    // only costs another try, up to 5 s.
    bool screen_moves() {
        return eventually(
            [&] {
                const auto before = session_.screenshot();
                std::this_thread::sleep_for(100ms);
                return !before.empty() && session_.screenshot() != before;
            },
            5s);
    }

    // The recording session.txt, played back headless, ends in the very state the window
    // saved in window.json.
    void expect_replay_ends_alike() {
        // Call this only after the window's program has exited, as both callers do: it reads the
        // recording and the state that run leaves behind. It returns void because ASSERT_EQ needs
        // that, and a failure there ends this helper, not the calling test.
        klot::testing::ProgramCall replay;
        replay.arguments = {"--headless", "--script", session_.path("session.txt"), "--state",
                            session_.path("replay.json")};
        const auto run = klot::testing::run_program(KLOT_BINARY, replay);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(read_file(session_.path("replay.json")), read_file(session_.path("window.json")))
            << read_file(session_.path("session.txt"));
    }

    klot::testing::WindowSession session_;
};

// The same text as the table's "paused" row, so the window tests expect what window_title is
// tested to give.
const std::string PAUSED = std::string{NAME} + " — paused — press a key";

// Whether a screenshot shows the help's box, every pixel of it, in the default palette's
// colours. The box's pixels are those the help draws alike over two different pictures.
bool help_shown(const std::vector<unsigned char>& picture) {
    using klot::platform::Framebuffer;
    // Only the backgrounds differ: a pixel the help leaves alone keeps its background and so
    // differs between the two, while one it paints comes out the same in both.
    Framebuffer dark;
    Framebuffer light;
    light.fill_all(1);
    klot::start::draw_help_over(dark);
    klot::start::draw_help_over(light);
    // A screenshot has three bytes a pixel, so pixel 10 is bytes 30, 31 and 32. The size check
    // keeps those indexes in range, turns away an empty picture, and means the window must run at
    // scale 1.
    if (picture.size() != dark.pixels().size() * 3) {
        return false;
    }
    std::size_t box_pixels = 0;
    for (std::size_t at = 0; at < dark.pixels().size(); ++at) {
        // Outside the box the game's own picture shows, which may be anything, so it is not
        // compared.
        if (dark.pixels()[at] != light.pixels()[at]) {
            continue;
        }
        ++box_pixels;
        // The palette holds 6-bit levels and the screenshot 8-bit ones, so each level is converted
        // before comparing.
        const klot::platform::Rgb6 colour = klot::services::DEFAULT_PALETTE.at(dark.pixels()[at]);
        if (picture[at * 3] != klot::platform::level_to_8bit(colour.red) ||
            picture[at * 3 + 1] != klot::platform::level_to_8bit(colour.green) ||
            picture[at * 3 + 2] != klot::platform::level_to_8bit(colour.blue)) {
            return false;
        }
    }
    // Without a single box pixel the loop finds no mismatch either; the count keeps that from
    // passing as help shown.
    return box_pixels > 0;
}

// F1 shows the help over the picture and holds the game as Pause does; the key that ends it
// puts the game's own picture back, and neither key reaches the game or its recording.
TEST_F(WindowPauseTest, F1ShowsTheHelpOverTheHeldGameAndPutsThePictureBack) {
    auto klot = session_.start({"--scale", "1", "--clock", "12:00:00.00", "--record", "session.txt",
                                "--state", "window.json"});
    ASSERT_TRUE(session_.title_screen_shown(10s)) << session_.log();
    // Taken before F1, as the reference for the picture that must come back whole.
    const std::vector<unsigned char> title_picture = session_.screenshot();
    ASSERT_EQ(session_.key({"F1"}), 0);
    ASSERT_TRUE(title_becomes(PAUSED)) << session_.title();
    // The title and the picture are waited for separately, so it does not matter which changes
    // first.
    EXPECT_TRUE(eventually([&] { return help_shown(session_.screenshot()); }, 5s));
    ASSERT_EQ(session_.key({"x"}), 0);
    EXPECT_TRUE(title_becomes(NAME)) << session_.title();
    EXPECT_TRUE(eventually([&] { return session_.screenshot() == title_picture; }, 5s))
        << "the title's picture did not come back whole";

    // The second round holds a moving rally. On the unmoving title screen a held game and a
    // running one would look alike.
    ASSERT_EQ(session_.key({"space", "a"}), 0);
    ASSERT_TRUE(screen_moves()) << "the rally did not start";
    ASSERT_EQ(session_.key({"F1"}), 0);
    ASSERT_TRUE(title_becomes(PAUSED)) << session_.title();
    EXPECT_TRUE(eventually([&] { return help_shown(session_.screenshot()); }, 5s));
    EXPECT_TRUE(screen_still()) << "the game ran on under the help";
    ASSERT_EQ(session_.key({"x"}), 0);
    EXPECT_TRUE(title_becomes(NAME)) << session_.title();
    EXPECT_TRUE(screen_moves()) << "the game did not go on after the help";
    EXPECT_FALSE(help_shown(session_.screenshot()));
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_EQ(klot->wait_exit(5s), 0) << session_.log();

    const std::string recording = read_file(session_.path("session.txt"));
    // A recorded press ends its line with the key's name, so " x\n" matches a press of x and not a
    // name that merely contains the letter.
    EXPECT_EQ(recording.find(" x\n"), std::string::npos) << recording;
    EXPECT_EQ(recording.find(" f1\n"), std::string::npos) << recording;
    expect_replay_ends_alike();
}

// The pause holds the game; the key that ends it is not the game's, so a recording made
// across the pause plays back headless to the very state the window ended in.
TEST_F(WindowPauseTest, PauseKeyHoldsTheGameAndTheRecordingReplaysExactly) {
    auto klot = session_.start({"--scale", "1", "--clock", "12:00:00.00", "--record", "session.txt",
                                "--state", "window.json"});
    ASSERT_TRUE(session_.title_screen_shown(10s)) << session_.log();
    ASSERT_EQ(session_.key({"space", "a", "Up"}), 0);
    ASSERT_TRUE(screen_moves()) << "the rally did not start";
    ASSERT_EQ(session_.key({"Pause"}), 0);
    ASSERT_TRUE(title_becomes(PAUSED)) << session_.title();
    EXPECT_TRUE(screen_still()) << "the game ran on in the pause";
    ASSERT_EQ(session_.key({"x"}), 0);
    EXPECT_TRUE(title_becomes(NAME)) << session_.title();
    EXPECT_TRUE(screen_moves()) << "the game did not go on after the pause";
    // With the keys sent before the pause, these put presses on both sides of it, so time wrongly
    // counted during the pause could shift them in the replay.
    ASSERT_EQ(session_.key({"z", "Down", "Escape"}), 0);
    ASSERT_EQ(klot->wait_exit(5s), 0) << session_.log();

    const std::string recording = read_file(session_.path("session.txt"));
    EXPECT_EQ(recording.find(" x\n"), std::string::npos) << "the resuming key was recorded:\n"
                                                         << recording;
    expect_replay_ends_alike();
}

TEST_F(WindowPauseTest, AHiddenWindowPausesUntilAKey) {
    auto klot = session_.start({"--scale", "1", "--clock", "12:00:00.00"});
    ASSERT_TRUE(session_.title_screen_shown(10s)) << session_.log();
    ASSERT_EQ(session_.key({"space"}), 0);
    ASSERT_TRUE(screen_moves()) << "the rally did not start";
    // --sync makes xdotool wait until the window is really unmapped, so the title is checked after
    // the hiding and not before it.
    ASSERT_EQ(session_.xdotool_on_window({"windowunmap", "--sync"}), 0);
    ASSERT_TRUE(title_becomes(PAUSED)) << session_.title();
    ASSERT_EQ(session_.xdotool_on_window({"windowmap", "--sync"}), 0);
    // With no window manager, nothing gives the keyboard back to a window mapped again.
    ASSERT_EQ(session_.xdotool_on_window({"windowfocus", "--sync"}), 0);
    EXPECT_TRUE(screen_still()) << "the game ran on, shown again but not yet resumed";
    // Showing and focusing the window must not resume the game; only the key below does.
    EXPECT_EQ(session_.title(), PAUSED);
    ASSERT_EQ(session_.key({"x"}), 0);
    EXPECT_TRUE(title_becomes(NAME)) << session_.title();
    EXPECT_TRUE(screen_moves()) << "the game did not go on after the pause";
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(5s), 0) << session_.log();
}

TEST_F(WindowPauseTest, TitleShowsTheSpeedAWhileAndCapsLock) {
    auto klot = session_.start({"--scale", "1", "--clock", "12:00:00.00"});
    ASSERT_TRUE(session_.title_screen_shown(10s)) << session_.log();
    ASSERT_EQ(session_.key({"space", "plus", "plus", "plus"}), 0);
    EXPECT_TRUE(title_becomes(std::string{NAME} + " — speed +3")) << session_.title();
    // The steps add up: 3 and 4 more make 7, past the limit of 5, so the title gives both numbers.
    ASSERT_EQ(session_.key({"plus", "plus", "plus", "plus"}), 0);
    EXPECT_TRUE(title_becomes(std::string{NAME} + " — speed +7 (no faster than +5)"))
        << session_.title();
    // No key is sent here: the speed note has to go by itself within the limit.
    EXPECT_TRUE(title_becomes(NAME, 5s)) << "the speed stayed in the title: " << session_.title();

    ASSERT_EQ(session_.key({"Caps_Lock"}), 0);
    EXPECT_TRUE(title_becomes(std::string{NAME} + " — Caps Lock is on")) << session_.title();
    // Caps Lock toggles, so the second press turns it off, and its note must go with it.
    ASSERT_EQ(session_.key({"Caps_Lock"}), 0);
    EXPECT_TRUE(title_becomes(NAME)) << session_.title();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(5s), 0) << session_.log();
}

} // namespace
