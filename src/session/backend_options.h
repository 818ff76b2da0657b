#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace klot::session {

struct Script; // session/script.h

// The game's speed in presses of + from its start speed (- counts down), and the step past
// which + no longer makes it faster.
struct SpeedSteps {
    int from_start = 0;
    int fastest = 0;
    friend bool operator==(const SpeedSteps&, const SpeedSteps&) = default;
};

// What the command line asks of a backend. No globals cross the platform boundary: the
// run-time support builds one of these and hands it to the backend it creates.
struct BackendOptions {
    std::shared_ptr<const Script> script;           // key presses to play back, if any
    std::string record_path;                        // where to record the session, if set
    std::optional<platform::TimeOfDay> fixed_clock; // the time of day timer_seconds reads
    std::optional<std::uint64_t> max_polls;         // end (as closing the window) after N polls
    std::function<bool(const std::string& path)> save_state; // writes the state JSON
    // Window only:
    std::function<SpeedSteps()> speed; // read for the window's title
    // Ends the run when the display goes away: saves the outputs and exits without it.
    std::function<void()> display_lost;
    int scale = 0; // 0: the largest whole multiple that fits the desktop
    bool fullscreen = false;
    bool mute = false;
};

} // namespace klot::session
