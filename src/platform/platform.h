#pragma once

#include <any>
#include <cstdint>
#include <optional>

#include "platform/framebuffer.h"
#include "platform/key_queue.h"
#include "platform/run_steps.h"

namespace klot::platform {

struct TimeOfDay {
    int hours;      // 0 to 23
    int minutes;    // 0 to 59
    int seconds;    // 0 to 59
    int hundredths; // 0 to 99
};

enum class WaitEnd { key_down, timeout, quit };

// Where key polls read from: the keyboard queue, or the bytes of a redirected standard input.
enum class InputSource { console, stream };

// The devices the host gives a run: the screen with its palette, the key queue and the
// frames begun. A plain value, for a run's snapshot.
struct DeviceState {
    Framebuffer screen;
    KeyQueue keys;
    std::uint64_t frames = 0;
};

// The PC's timer interrupt rate, ticks per second.
constexpr double CLOCK_TICKS_PER_SECOND = 1193182.0 / 65536.0;

// The host under the services: an indexed screen, a keyboard, a clock and a bell.
// Backends: headless (scripted, deterministic) and sdl (a real window).
class Platform {
  public:
    virtual ~Platform() = default;

    Framebuffer& screen() { return screen_; }
    const Framebuffer& screen() const { return screen_; }
    KeyQueue& keys() { return keys_; }
    // How many frames have begun so far; each begins with the game's key poll.
    std::uint64_t frames() const { return frames_; }

    DeviceState device_state() const { return {screen_, keys_, frames_}; }
    void restore_devices(const DeviceState& state) {
        screen_.restore(state.screen);
        keys_ = state.keys;
        frames_ = state.frames;
    }
    // What the host keeps of the run besides (its machine time, the script's place, the
    // recording's lines to come), as a plain value; empty when it keeps nothing of it. The
    // host may write out what it holds first, so that the value holds little.
    virtual std::any host_state() { return {}; }
    // Takes up a value host_state gave, of this host's kind.
    virtual void restore_host_state(const std::any& state) { static_cast<void>(state); }

    // Switches to the 640 x 480, 16-colour display; false when none can be shown.
    virtual bool open_display() = 0;
    // Gives the display back to what was there when the program started.
    virtual void close_display() = 0;

    // Every key poll calls this before it reads the queue: events that are due are delivered.
    // A frame that ends the run is not counted: it reads nothing.
    Flow begin_frame() {
        Flow flow = deliver_due_events();
        if (flow == Flow::go_on) {
            ++frames_;
        }
        return flow;
    }
    // Blocks until the next key-down event (modifiers and automatic repeats included), or,
    // when ticks > 0, until that many clock ticks have passed. A key-down that makes a queue
    // entry leaves it in the queue.
    virtual WaitEnd wait_key_down(std::uint32_t ticks) = 0;
    // The frame's work is done: show the screen and let machine time pass.
    virtual Flow let_time_pass(double seconds) = 0;

    // Carries out one wait of a run by the blocking calls above: a frame's wait is begin_frame,
    // a key's wait_key_down, an idle pause let_time_pass.
    // Inline, as a run passes it twice a frame.
    Flow answer(const Wait& wait) {
        switch (wait.kind) {
        case WaitKind::frame:
            return begin_frame();
        case WaitKind::key:
            return wait_key_down(wait.ticks) == WaitEnd::quit ? Flow::quit : Flow::go_on;
        case WaitKind::idle:
            return let_time_pass(wait.seconds);
        case WaitKind::ended:
            break;
        }
        return Flow::quit;
    }
    // Drives the run from its first step until it ends.
    virtual void drive(RunSteps& run);

    virtual TimeOfDay time_of_day() = 0;
    // Sounds the console bell: the byte 7 on standard output (and a tone where there is sound).
    virtual void bell();

    // Standard input counts as the console unless it is a regular file or a pipe.
    virtual InputSource input_source();
    // The next byte of a redirected standard input; nothing at its end.
    virtual std::optional<std::uint8_t> read_input_byte();

  protected:
    virtual Flow deliver_due_events() = 0;

  private:
    static InputSource source_of_standard_input();

    Framebuffer screen_;
    KeyQueue keys_;
    std::uint64_t frames_ = 0;
    std::optional<InputSource> stdin_source_;
};

} // namespace klot::platform
