// A key and the character it types, queued together while the window's process was held up
// (a busy machine): the window still pairs them, however late it gets to them. In a window of
// SDL's dummy video driver, in this process.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "backends/backends.h"
#include "platform/pc_keys.h"
#include "session/script.h"
#include "support/run_program.h"
#include "support/test_platform.h"

namespace {

using namespace klot;
using namespace std::chrono_literals;

class LateCharacterTest : public klot::testing::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        session::BackendOptions options;
        options.mute = true;
        options.scale = 1;
        options.session.record_path = files_.path("keys.txt");
        machine_ = backends::make_window_platform(options);
        ASSERT_NE(machine_, nullptr);
        use_platform(*machine_);
        ASSERT_TRUE(machine_->open_display()) << SDL_GetError();
        enter_graphics_mode();
    }
    void TearDown() override {
        if (machine_) {
            machine_->close_display();
        }
        ServicesTest::TearDown();
    }
    // The presses the recording holds, each with its queue entry (none for a key that typed
    // nothing, such as a modifier).
    std::vector<std::optional<platform::Key>> recorded_entries() {
        machine_->close_display(); // writes the recording
        const std::string recording = klot::testing::read_file(files_.path("keys.txt"));
        auto parsed = session::parse_script(recording, "keys.txt");
        EXPECT_TRUE(std::holds_alternative<session::Script>(parsed)) << recording;
        std::vector<std::optional<platform::Key>> entries;
        if (std::holds_alternative<session::Script>(parsed)) {
            for (const session::Event& event :
                 session::events_of(std::get<session::Script>(parsed))) {
                if (event.kind == session::EventKind::key ||
                    event.kind == session::EventKind::ahead) {
                    entries.push_back(event.press.entry);
                }
            }
        }
        return entries;
    }

    klot::testing::TemporaryDirectory files_;
    std::unique_ptr<platform::Platform> machine_;
};

// The key-down of "w" and its character, both stamped long ago, added to the queue at once.
void queue_w_typed_at(Uint32 time_ms) {
    SDL_Event events[2] = {};
    events[0].type = SDL_KEYDOWN;
    events[0].key.timestamp = time_ms;
    events[0].key.state = SDL_PRESSED;
    events[0].key.keysym.scancode = SDL_SCANCODE_W;
    events[0].key.keysym.sym = SDLK_w;
    events[1].type = SDL_TEXTINPUT;
    events[1].text.timestamp = time_ms;
    events[1].text.text[0] = 'w';
    SDL_PeepEvents(events, 2, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(LateCharacterTest, AKeyReadLongAfterItWasTypedKeepsItsCharacter) {
    // They arrive while the window sleeps through a frame, 200 ms after they were typed.
    std::thread typist([] {
        std::this_thread::sleep_for(50ms);
        queue_w_typed_at(SDL_GetTicks() - 200);
    });
    machine_->let_time_pass(0.3);
    typist.join();
    machine_->let_time_pass(0.05);
    const std::vector<std::optional<platform::Key>> expected{platform::Key{'w', 17}};
    EXPECT_EQ(recorded_entries(), expected)
        << "one press with its character, not a key that typed nothing and a character alone";
}

} // namespace
