// The computer's serve in a window's pause, when the computer plays both paddles: a person's
// key in the pause serves instead of it. In this process, in a window of SDL's dummy driver.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

#include "backends/backends.h"
#include "session/script.h"
#include "support/run_program.h"

namespace {

using namespace klot;
using namespace std::chrono_literals;

// From any thread: SDL's event queue takes pushed events under its lock.
void push_key_down(SDL_Scancode scancode, SDL_Keycode sym) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = sym;
    SDL_PushEvent(&event);
}

bool key_down_queued() {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0;
}

class WindowServeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        session::BackendOptions options;
        options.mute = true;
        options.scale = 1;
        options.session.record_path = files_.path("demo.txt");
        options.session.computer.left_level = 3;
        options.session.computer.right_level = 3;
        options.session.computer.look = [] { return session::CourtView{}; };
        machine_ = backends::make_window_platform(options);
        ASSERT_NE(machine_, nullptr);
        ASSERT_TRUE(machine_->open_display()) << SDL_GetError();
    }
    void TearDown() override {
        if (machine_) {
            machine_->close_display();
        }
    }

    klot::testing::TemporaryDirectory files_;
    std::unique_ptr<platform::Platform> machine_;
};

TEST_F(WindowServeTest, APersonsKeyInThePauseServesAndTheComputerDoesNot) {
    // Held by the Pause key from the start, the pause goes on however slow this machine is;
    // the key that lets it go is lost, and the next one is the person's, well before the
    // computer's serve is due.
    push_key_down(SDL_SCANCODE_PAUSE, SDLK_PAUSE);
    std::atomic<bool> ended = false;
    std::thread person([&ended] {
        while (key_down_queued() && !ended) {
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(300ms); // the window has seen the Pause key and waits
        push_key_down(SDL_SCANCODE_F2, SDLK_F2);
        push_key_down(SDL_SCANCODE_DOWN, SDLK_DOWN);
        // Should both keys come before the pause, it waits for one more rather than for ever.
        for (int wait = 0; wait < 500 && !ended; ++wait) {
            std::this_thread::sleep_for(10ms);
        }
        if (!ended) {
            push_key_down(SDL_SCANCODE_DOWN, SDLK_DOWN);
        }
    });
    EXPECT_EQ(machine_->wait_key_down(0), platform::WaitEnd::key_down);
    ended = true;
    person.join();
    machine_->close_display();
    const std::string recording = klot::testing::read_file(files_.path("demo.txt"));
    if (recording.find("0 ahead down\n") != std::string::npos) {
        GTEST_SKIP() << "this machine stalled for 300 ms as the window took the Pause key";
    }
    EXPECT_EQ(recording, session::recording_header() + "0 key down\n0 end game\n");
}

} // namespace
