// Gamepads: the stick's dead zone and hysteresis, the held direction's presses and the long
// Start on their own, then virtual pads of SDL moving the paddles of the game in a window of
// SDL's dummy video driver, in this process.
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "backends/backends.h"
#include "backends/live/gamepad_input.h"
#include "backends/sdl/window_title.h"
#include "game/game.h"
#include "game/game_state.h"
#include "services/screen_and_boxes.h"
#include "services/tone_pause_end.h"
#include "session/key_bindings.h"
#include "support/run_program.h"
#include "support/test_platform.h"
#include "support/virtual_pad.h"

namespace {

using namespace klot;
using backends::HeldDirection;
using backends::PadControls;
using backends::StickDirection;
using klot::testing::VirtualPad;
using namespace std::chrono_literals;

// Tests compare whole keys, so both numbers of a press must match. UP and DOWN are handed to the
// controls, which send back whatever keys they were given; ESCAPE is a key the controls produce on
// their own.
constexpr platform::Key UP{224, 72};
constexpr platform::Key DOWN{224, 80};
constexpr platform::Key ESCAPE{27, 1};

// ---- The pad's controls, with time given by hand ------------------------------------------

struct StickCase {
    // Also becomes the last part of the test's name, so it must be unique among the cases and hold
    // only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::vector<int> values; // the stick's y, one reading every 10 ms; negative is up
    int up_presses;
    int down_presses;
};

// Named in the test's output by its case.
void PrintTo(const StickCase& c, std::ostream* out) {
    *out << c.name;
}

class StickTest : public ::testing::TestWithParam<StickCase> {};

// Each case starts with fresh controls. Every reading is followed at once by a collect at the same
// time, so a push can't be overwritten by the next reading before it is counted.
TEST_P(StickTest, SendsOnePressPerPushAndNothingAtRest) {
    PadControls controls{UP, DOWN};
    std::deque<platform::KeyPress> presses;
    std::uint32_t now = 1000;
    for (int value : GetParam().values) {
        controls.stick(value, now);
        controls.collect(now, false, presses); // a full queue: no repeats, only pushes count
        now += 10;
    }
    int up = 0;
    int down = 0;
    for (const platform::KeyPress& press : presses) {
        // A matching key adds one, any other adds nothing.
        up += press.entry == UP;
        down += press.entry == DOWN;
    }
    EXPECT_EQ(up, GetParam().up_presses);
    EXPECT_EQ(down, GetParam().down_presses);
}

// The threshold for a press lies near half of the full 32767, the one for letting go near a third,
// about 10900. So 17000, 12000, 17000 is a single push, as 12000 is still above a third, while
// 20000, 10000, 20000 is two. Crossing from -30000 to 30000 lets go of up and presses down in one
// reading, which gives two ups and one down for the last case.
INSTANTIATE_TEST_SUITE_P(
    Values, StickTest,
    ::testing::Values(
        StickCase{"resting_noise", {0, 3000, -4000, 8000, -9000, 0}, 0, 0},
        StickCase{"one_push_down", {0, 12000, 20000, 32767, 32767, 20000, 0}, 0, 1},
        StickCase{"one_push_up", {0, -20000, -32768, -15000, 0}, 1, 0},
        // Around the press threshold the stick stays pushed until it falls below a third.
        StickCase{"wobble_at_half", {17000, 15500, 16800, 15000, 16500, 12000, 17000}, 0, 1},
        StickCase{"back_below_a_third_then_again", {20000, 10000, 20000}, 0, 2},
        StickCase{"straight_across", {-30000, 30000, -30000}, 2, 1}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

// The flag passed to take_press says whether the game's queue is empty. It holds back repeats but
// not the first press. Times are built from the class's own constants, so the test still fits when
// the delays are tuned.
TEST(HeldDirection, RepeatsAfterTheDelayOnlyWhileTheQueueIsEmpty) {
    HeldDirection held;
    held.set(true, 0);
    EXPECT_TRUE(held.take_press(0, false)) << "the first press comes at once, queue or not";
    // One millisecond early gives nothing; the next line, exactly on time, gives the first repeat.
    EXPECT_FALSE(held.take_press(HeldDirection::REPEAT_DELAY_MS - 1, true));
    EXPECT_TRUE(held.take_press(HeldDirection::REPEAT_DELAY_MS, true));
    const std::uint32_t next = HeldDirection::REPEAT_DELAY_MS + HeldDirection::REPEAT_EVERY_MS;
    EXPECT_EQ(held.next_press_time(), next);
    EXPECT_FALSE(held.take_press(next, false)) << "a repeat while the game is behind is skipped";
    EXPECT_TRUE(held.take_press(next + HeldDirection::REPEAT_EVERY_MS, true));
    held.set(false, next + 60);
    EXPECT_FALSE(held.take_press(next + 1000, true));
    EXPECT_EQ(held.next_press_time(), std::nullopt);
}

TEST(HeldDirection, ATapLetGoBeforeItWasTakenStillPressesOnce) {
    HeldDirection held;
    held.set(true, 100);
    held.set(false, 105);
    // The untaken press stays due at 100, when the direction was pushed, and the release at 105
    // doesn't remove it. This keeps a tap that falls between two frames from being lost.
    EXPECT_EQ(held.next_press_time(), 100U);
    EXPECT_TRUE(held.take_press(140, false));
    EXPECT_FALSE(held.take_press(1000, true)) << "let go: no repeats";
    EXPECT_EQ(held.next_press_time(), std::nullopt);
    // A pad that goes away leaves nothing due.
    held.set(true, 2000);
    // Unlike set(false, ...), drop also throws away a press that has not been taken yet.
    held.drop();
    EXPECT_FALSE(held.take_press(2001, true));
    EXPECT_EQ(held.next_press_time(), std::nullopt);
}

// The first hold ends one millisecond short of the limit, and the collect at 5000 shows that its
// countdown did not run on after the release.
TEST(PadControls, StartEndsTheGameOnlyWhenHeldASecond) {
    PadControls controls{UP, DOWN};
    std::deque<platform::KeyPress> presses;
    controls.menu(true, 0);
    controls.collect(PadControls::HOLD_TO_END_MS - 1, true, presses);
    controls.menu(false, PadControls::HOLD_TO_END_MS - 1);
    controls.collect(5000, true, presses);
    EXPECT_TRUE(presses.empty()) << "a bump of Start";

    controls.menu(true, 6000);
    // A caller can learn from next_time when the hold will be due, counted from the new push at
    // 6000 and not from the earlier one.
    EXPECT_EQ(controls.next_time(), 6000 + PadControls::HOLD_TO_END_MS);
    controls.collect(6000 + PadControls::HOLD_TO_END_MS, true, presses);
    controls.collect(9000, true, presses);
    ASSERT_EQ(presses.size(), 1u) << "one Escape, however long it is held";
    EXPECT_EQ(presses.front().entry, ESCAPE);
}

TEST(PadControls, ButtonsDownBeforeTheControlsBeganPressNothingUntilLetGoAndPressedAgain) {
    PadControls controls{UP, DOWN};
    std::deque<platform::KeyPress> presses;
    // These marks must be set before the first reports of the buttons being down, or those reports
    // would count as new presses.
    controls.serve_held_before();
    controls.back_held_before();
    controls.menu_held_before();
    controls.serve(true);
    controls.back(true);
    controls.menu(true, 0);
    controls.collect(5000, true, presses);
    EXPECT_TRUE(presses.empty()) << "the buttons that chose the match, or ended one";
    EXPECT_EQ(controls.next_time(), std::nullopt);
    // The release clears the mark, so only the push after it counts.
    controls.serve(false);
    controls.back(false);
    controls.menu(false, 5000);
    controls.serve(true);
    controls.back(true);
    controls.menu(true, 6000);
    // The serve and the east button need no hold, but their presses too wait in the controls until
    // this collect hands them out, in the order checked below.
    controls.collect(6000 + PadControls::HOLD_TO_END_MS, true, presses);
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[0].entry, (platform::Key{32, 57})) << "the serve";
    EXPECT_EQ(presses[1].entry, ESCAPE) << "the east button";
    EXPECT_EQ(presses[2].entry, ESCAPE) << "Start, held";
}

TEST(PadControls, LettingGoOfEverythingLeavesNothingRepeating) {
    PadControls controls{UP, DOWN};
    std::deque<platform::KeyPress> presses;
    controls.dpad(true, true, 0);
    controls.stick(32767, 0);
    controls.menu(true, 0);
    controls.collect(0, true, presses);
    // Two d-pad flags and a full stick push give two presses, not three. Start has been down for
    // no time yet and adds nothing.
    ASSERT_EQ(presses.size(), 2u);
    controls.release_all();
    // By this time the repeats and the Escape of the held Start would all be long due if
    // release_all had left any of them in place.
    controls.collect(10000, true, presses);
    EXPECT_EQ(presses.size(), 2u);
    EXPECT_EQ(controls.next_time(), std::nullopt);
}

// ---- Virtual pads in the game --------------------------------------------------------------

class PadGameTest : public klot::testing::ServicesTest {
  protected:
    // The variables must be in place before SDL starts, since it picks its drivers then. A failed
    // ASSERT here skips the test's body, but TearDown still runs, so it has to cope with a
    // half-made fixture.
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The dummy driver's window never has the focus that pads otherwise need.
        ::setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        session::BackendOptions options;
        options.mute = true;
        options.scale = 1;
        options.session.record_path = files_.path("pads.txt");
        options.pads_swapped = pads_swapped_;
        machine_ = backends::make_window_platform(options);
        ASSERT_NE(machine_, nullptr);
        use_platform(*machine_);
        ASSERT_TRUE(machine_->open_display()) << SDL_GetError();
        // SDL counts these starts, so this one needs its own quit in TearDown. It keeps the
        // joystick part running for the virtual pads even after a test closes the display itself.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        const std::array<std::optional<int>, 1> mode{12};
        services::set_screen_mode(mode);
        game::GameState& g = game_state;
        g = game::GameState{};
        g.ball_x = game::CENTRE_X;
        g.ball_y = game::CENTRE_Y; // and still: no point is scored while the pads play
        g.left_paddle_y = g.right_paddle_y = game::CENTRE_Y;
        // Each press moves a paddle by 50 from its start at 240, so the final position tells how
        // many presses arrived: 190 is one up, 340 is two down.
        g.paddle_step = 50;
        g.paddle_half_height = 50;
        g.ball_radius = 10;
        game::build_ball_sprite(game_state);
    }
    void TearDown() override {
        // The pads go while SDL's joystick part still runs. machine_ is empty if SetUp failed
        // early.
        pads_.clear();
        if (machine_) {
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
            machine_->close_display();
        }
        // The platform object still exists here, as it is destroyed with the fixture, after
        // TearDown.
        ServicesTest::TearDown();
    }

    // The extra frames let the game notice the pad and update the title before the caller looks.
    // The check is an EXPECT because ASSERT can't be used in a function that returns a value.
    VirtualPad& plug_in() {
        pads_.push_back(std::make_unique<VirtualPad>());
        EXPECT_TRUE(pads_.back()->attached()) << SDL_GetError();
        frames(3);
        return *pads_.back();
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            game::play_frame(game_state);
        }
    }
    // Runs frames by the real clock, for whatever depends on elapsed time: repeats, the hold of
    // Start and the note in the title. An exception from play_frame ends the wait early.
    void frames_for(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
            game::play_frame(game_state);
            std::this_thread::sleep_for(2ms);
        }
    }
    // A short press: one frame down, then up.
    void tap(VirtualPad& pad, SDL_GameControllerButton button) {
        pad.button(button, true);
        // The game must see the button down in a frame of its own before the release is sent.
        frames(1);
        pad.button(button, false);
        frames(3);
    }
    // SDL numbers windows from 1, so this finds the first one made. With no window the text is
    // empty and the title checks fail instead of crashing.
    static std::string title() {
        SDL_Window* window = SDL_GetWindowFromID(1);
        return window != nullptr ? SDL_GetWindowTitle(window) : "";
    }

    // SetUp reads this, so a derived fixture has to set it in its constructor; a test's body would
    // be too late.
    bool pads_swapped_ = false;
    // Declared before machine_ and therefore destroyed after it, so the directory outlasts the
    // platform that records into it.
    klot::testing::TemporaryDirectory files_;
    std::unique_ptr<platform::Platform> machine_;
    game::GameState game_state;
    // Held by pointer so that the references returned by plug_in stay valid when the vector grows.
    std::vector<std::unique_ptr<VirtualPad>> pads_;
};

TEST_F(PadGameTest, TwoPadsMoveTheTwoPaddles) {
    VirtualPad& first = plug_in();
    EXPECT_NE(title().find("left: pad 1, right: keyboard"), std::string::npos) << title();
    VirtualPad& second = plug_in();
    EXPECT_NE(title().find("left: pad 1, right: pad 2"), std::string::npos) << title();

    tap(first, SDL_CONTROLLER_BUTTON_DPAD_UP);
    tap(second, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    second.stick_y(32767);
    frames(1);
    second.stick_y(0);
    frames(3);
    // Left: 240 - 50 = 190. Right: 240 + 50 for the d-pad + 50 for the stick = 340.
    EXPECT_EQ(game_state.left_paddle_y, 190);
    EXPECT_EQ(game_state.right_paddle_y, 340);

    frames_for(backends::NOTE_SHOWN_FOR + 200ms);
    EXPECT_EQ(title(), "Z U B I - K L O T") << "the sides are shown for two seconds";
}

// The player chose on the start screen that the first pad plays the right paddle.
class SwappedPadGameTest : public PadGameTest {
  protected:
    SwappedPadGameTest() { pads_swapped_ = true; }
};

TEST_F(SwappedPadGameTest, TheFirstPadPlaysTheRightPaddle) {
    VirtualPad& first = plug_in();
    EXPECT_NE(title().find("left: keyboard, right: pad 1"), std::string::npos) << title();
    VirtualPad& second = plug_in();
    EXPECT_NE(title().find("left: pad 2, right: pad 1"), std::string::npos) << title();
    tap(first, SDL_CONTROLLER_BUTTON_DPAD_UP);
    tap(second, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    // The second pad's Down gives 240 + 50 = 290 on the left, the first pad's Up 240 - 50 = 190 on
    // the right.
    EXPECT_EQ(game_state.left_paddle_y, 290);
    EXPECT_EQ(game_state.right_paddle_y, 190);
}

TEST_F(PadGameTest, AnUnpluggedPadLeavesNoKeyHeldAndTakesItsSideAgain) {
    // This pad only fills the left side, so that the next one gets the right.
    plug_in();
    VirtualPad& right = plug_in();
    right.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    frames(1);
    right.unplug();
    // Three repeat delays leave ample time for a key that was still held to move the paddle past
    // 190.
    frames_for(std::chrono::milliseconds(HeldDirection::REPEAT_DELAY_MS * 3));
    EXPECT_EQ(game_state.right_paddle_y, 190) << "the held Up repeated after the unplug";
    EXPECT_NE(title().find("left: pad 1, right: keyboard"), std::string::npos) << title();

    VirtualPad& again = plug_in();
    EXPECT_NE(title().find("right: pad 2"), std::string::npos) << title();
    tap(again, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    // The paddle goes on from where the unplugged pad left it: 190 + 50 = 240.
    EXPECT_EQ(game_state.right_paddle_y, 240);
}

TEST_F(PadGameTest, AShortStartGoesOnAndALongOneEndsTheGame) {
    VirtualPad& pad = plug_in();
    tap(pad, SDL_CONTROLLER_BUTTON_START);
    // Waits longer than the full hold, so a countdown left running by the tap would end the game
    // here.
    EXPECT_NO_THROW(frames_for(std::chrono::milliseconds(PadControls::HOLD_TO_END_MS + 300)));
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
    // The time is only an upper limit: the exception leaves the loop as soon as the game ends.
    EXPECT_THROW(frames_for(std::chrono::milliseconds(PadControls::HOLD_TO_END_MS * 3)),
                 services::ProgramEnded);
}

TEST_F(PadGameTest, TheRecordingHoldsTheGamesOwnKeys) {
    VirtualPad& pad = plug_in();
    tap(pad, SDL_CONTROLLER_BUTTON_A);
    tap(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    pads_.clear();
    machine_->close_display(); // writes the recording
    const std::string recording = klot::testing::read_file(files_.path("pads.txt"));
    // The recording names keyboard keys, not pad buttons: A becomes the space of the serve, and
    // Down on the first pad becomes z, the left paddle's key.
    EXPECT_NE(recording.find(" ahead space\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find(" ahead z\n"), std::string::npos) << recording;
}

} // namespace
