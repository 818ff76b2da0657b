#pragma once

// Owns: the machine the services run on, every service's state in one struct, and which
// machine the services of this thread work on. May use: platform (the host it runs on) and
// the services' own types.

#include <cstdint>
#include <cstdlib>

#include "platform/platform.h"
#include "services/image_blocks.h"
#include "services/machine_clock.h"
#include "services/random_and_timer.h"
#include "services/run_time_error.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"

namespace klot::services {

// What the services keep between calls: a plain value, for a run's snapshot.
struct MachineState {
    GraphicsState graphics;
    StartupTextScreen startup_text_screen;
    TextCursor cursor;
    DrawnCells drawn_cells;
    std::uint32_t random_state = RANDOM_START_STATE;
    CallCounts call_counts{};
    DecodedBlock last_decoded;
};

// The PC the game runs on: the host that gives it a screen, keyboard, clock and bell, and what the
// services keep between calls. A fresh one is a machine just switched on.
struct Machine : MachineState {
    explicit Machine(platform::Platform& runs_on, int speed = FULL_SPEED_PERCENT)
        : host(&runs_on), speed_percent(speed) {}

    platform::Platform* host;
    int speed_percent; // of the modelled machine's speed, for the time an idle count takes
};

namespace detail {
// Set only by MachineInUse: each thread works on a machine of its own, so that runs on two
// threads never meet.
// The services are linked into programs only, never into a shared module: their accesses
// take the thread's own slot at a fixed offset, without a table between.
[[gnu::tls_model("local-exec")]] extern constinit thread_local Machine* current_machine;
} // namespace detail

// The machine the services work on; a service called with none in use is a fault.
inline Machine& machine() {
    if (detail::current_machine == nullptr) {
        std::abort();
    }
    return *detail::current_machine;
}

inline platform::Platform& host() {
    return *machine().host;
}

// Inline, as every drawing call reaches them: the current graphics state, and the count of
// a service's calls, which becomes the offset of an error that call raises.
inline GraphicsState& graphics() {
    return machine().graphics;
}
inline void count_call(Service service) {
    ++machine().call_counts[static_cast<std::size_t>(service)];
}

// pass_idle_steps for a routine that stops where it waits: the wait to hand its host, whose
// answer goes to end_if_quit. Inline, as every frame ends with it.
inline platform::Wait idle_wait(std::uint64_t steps) {
    return {platform::WaitKind::idle, 0, frame_seconds(steps, machine().speed_percent)};
}

// Makes a machine the one the services of this thread work on for the guard's life; the one
// in use before comes back after, so a run can start and end inside another.
class MachineInUse {
  public:
    explicit MachineInUse(Machine& machine) : previous_(detail::current_machine) {
        detail::current_machine = &machine;
    }
    ~MachineInUse() { detail::current_machine = previous_; }
    MachineInUse(const MachineInUse&) = delete;
    MachineInUse& operator=(const MachineInUse&) = delete;

  private:
    Machine* previous_;
};

} // namespace klot::services
