// The start screen in a window played with a pad alone: a virtual pad of SDL worked from a
// thread of the test while the screen runs in SDL's dummy video driver, in this process.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

#include "backends/sdl/start_window.h"
#include "support/virtual_pad.h"

namespace {

using klot::backends::StartChoice;
using klot::testing::VirtualPad;
using namespace std::chrono_literals;

constexpr auto LONG_HOLD = 1200ms; // past the key repeat's delay, and Start's second

// Waits until the screen's pad reads a button as held or let go; false if it never does.
bool seen(const VirtualPad& pad, SDL_GameControllerButton button, bool down) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        SDL_GameController* controller = SDL_GameControllerFromInstanceID(pad.id());
        if (controller != nullptr &&
            (SDL_GameControllerGetButton(controller, button) != 0) == down) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// A button pressed and let go, each seen by the screen before the next; held for a while.
void press(VirtualPad& pad, SDL_GameControllerButton button, std::chrono::milliseconds held = 0ms) {
    pad.button(button, true);
    EXPECT_TRUE(seen(pad, button, true)) << "button " << button;
    std::this_thread::sleep_for(held);
    pad.button(button, false);
    EXPECT_TRUE(seen(pad, button, false)) << "button " << button;
}

// The press the screen ends on: it closes the pad as it takes it, so nothing is waited for.
void last_press(VirtualPad& pad, SDL_GameControllerButton button,
                std::chrono::milliseconds held = 100ms) {
    pad.button(button, true);
    std::this_thread::sleep_for(held);
    pad.button(button, false);
}

class WindowStartPadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The dummy driver's window never has the focus that pads otherwise need.
        ::setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        request_.scale = 1;
        request_.screenshot_folder = ::testing::TempDir();
    }
    void TearDown() override {
        request_.window.reset();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // Runs the start screen while play works the pad, once the screen has opened it; a screen
    // still up a while after is closed, and closed_by_test says so.
    void run(const std::function<void(VirtualPad&)>& play) {
        VirtualPad pad;
        ASSERT_TRUE(pad.attached()) << SDL_GetError();
        std::atomic<bool> finished = false;
        std::thread driver([&] {
            if (seen(pad, SDL_CONTROLLER_BUTTON_A, false)) {
                play(pad);
            }
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (!finished && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(10ms);
            }
            if (!finished) {
                closed_by_test_ = true;
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        });
        klot::backends::run_start_window(request_);
        finished = true;
        driver.join();
    }

    klot::backends::StartRequest request_;
    std::atomic<bool> closed_by_test_ = false;
};

// From "against the computer": south opens its page on "start", up held climbs two lines to
// the side, south changes it, east goes back, and south twice starts that match.
TEST_F(WindowStartPadsTest, TheDpadMovesSouthTakesAndEastGoesBack) {
    request_.choices.way = klot::session::WayToPlay::computer;
    run([](VirtualPad& pad) {
        press(pad, SDL_CONTROLLER_BUTTON_A);
        press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, LONG_HOLD);
        press(pad, SDL_CONTROLLER_BUTTON_A);
        press(pad, SDL_CONTROLLER_BUTTON_B);
        press(pad, SDL_CONTROLLER_BUTTON_A);
        last_press(pad, SDL_CONTROLLER_BUTTON_A);
    });
    EXPECT_FALSE(closed_by_test_);
    EXPECT_EQ(request_.choice, StartChoice::computer);
    EXPECT_TRUE(request_.choices.computer_left);
}

// The stick held down runs to the last line, "quit", which south takes.
TEST_F(WindowStartPadsTest, TheStickHeldRepeatsToTheLastLine) {
    run([](VirtualPad& pad) {
        pad.stick_y(32767);
        std::this_thread::sleep_for(LONG_HOLD);
        pad.stick_y(0);
        std::this_thread::sleep_for(100ms);
        last_press(pad, SDL_CONTROLLER_BUTTON_A);
    });
    EXPECT_FALSE(closed_by_test_);
    EXPECT_EQ(request_.choice, StartChoice::quit);
}

// Start bumped does nothing; held a second it is Escape, which on the first page quits.
TEST_F(WindowStartPadsTest, StartHeldASecondGoesBack) {
    std::atomic<bool> up_after_bump = false;
    run([&up_after_bump](VirtualPad& pad) {
        press(pad, SDL_CONTROLLER_BUTTON_START);
        std::this_thread::sleep_for(300ms);
        up_after_bump = true;
        last_press(pad, SDL_CONTROLLER_BUTTON_START, LONG_HOLD);
    });
    EXPECT_TRUE(up_after_bump);
    EXPECT_FALSE(closed_by_test_);
    EXPECT_EQ(request_.choice, StartChoice::quit);
}

} // namespace
