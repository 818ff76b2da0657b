#pragma once

#include <any>
#include <cstdint>

namespace klot::platform {

// Whether the program goes on, or ends as closing the window does.
enum class Flow { go_on, quit };

// The places where a run stands still until its host answers.
enum class WaitKind : std::uint8_t {
    frame, // a frame's key poll: the host delivers the events due, then the frame is counted
    key,   // a wait for a key-down (the title, after a point), up to ticks clock ticks
    idle,  // a frame's idle pause: the host shows the screen and lets seconds of machine time pass
    ended, // the run is over: nothing more to answer
};

struct Wait {
    WaitKind kind = WaitKind::frame;
    std::uint32_t ticks = 0; // key: clock ticks the wait may last; 0 sets no limit
    double seconds = 0;      // idle: the machine time the frame lasts
    friend bool operator==(const Wait&, const Wait&) = default;
};

// A run as its host drives it: each step runs it until its next wait. The host answers the
// wait returned with go_on once it is over (a key came, the time passed, the events due were
// delivered), or with quit to end the run; the first step takes go_on.
class RunSteps {
  public:
    virtual Wait run_until_next_wait(Flow answer) = 0;
    // Where the run stands between two steps, as a value its host may go back to.
    virtual std::any save_point() = 0;
    // The run stands where save_point stood; the wait returned is the one its host answers next.
    virtual Wait go_back(const std::any& point) = 0;

  protected:
    RunSteps() = default;
    ~RunSteps() = default;
    RunSteps(const RunSteps&) = default;
    RunSteps& operator=(const RunSteps&) = default;
};

} // namespace klot::platform
