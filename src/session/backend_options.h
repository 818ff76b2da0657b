#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "session/check.h"

namespace klot::files {
class GrowingFile; // files/growing_file.h
}
#include "session/computer_player.h"
#include "session/key_bindings.h"

namespace klot::session {

namespace net {
class MatchSide; // session/net/match_side.h
}

struct Script;       // session/script.h
struct VerifyReport; // session/verifier.h

// The game's speed in presses of + from its start speed (- counts down), and the step past
// which + no longer makes it faster.
struct SpeedSteps {
    int from_start = 0;
    int fastest = 0;
    friend bool operator==(const SpeedSteps&, const SpeedSteps&) = default;
};

// A picture a host shows for a while: after a frame's work, or through a pause, at a frame.
struct ShownPicture {
    const platform::Framebuffer& screen;
    double seconds = 0; // of machine time
    std::uint64_t frame = 0;
    bool pause = false;
};

// How the window stood when it closed, for the next run to open it alike.
// What the player chose in the window while it was open; what was not chosen stays unset.
struct WindowLayout {
    std::optional<int> scale;       // resized by hand to another whole multiple
    std::optional<bool> fullscreen; // switched on or off with Alt+Enter
};

// What the session of a run reads: the script, the recording, the clock, the checks and the
// computer's paddles. A backend hands them to its session whole and reads none of them but
// whether a script plays.
struct SessionOptions {
    std::shared_ptr<const Script> script; // key presses to play back, if any
    std::string record_path;              // where to record the session, if set
    // The recording's file, opened before the run; else the session opens record_path.
    std::shared_ptr<files::GrowingFile> record_file;
    // Comment lines the recording holds after its header (when and how the match was played).
    std::vector<std::string> record_notes;
    std::optional<platform::TimeOfDay> fixed_clock; // the time of day timer_seconds reads
    std::optional<std::uint64_t> max_frames;        // end (as closing the window) after N frames
    std::function<bool(const std::string& path)> save_state; // writes the state JSON
    // The game's state for check lines, and a count that changes whenever a point is scored.
    std::function<std::vector<CheckField>()> check_fields;
    std::function<std::uint64_t()> points_scored;
    // Compare the script's check lines with the replay, and hand over the verdict at the end.
    bool verify = false;
    std::function<void(const VerifyReport&)> verified;
    // Told of every output that could not be written (the message is printed already).
    std::function<void()> output_failed;
    ComputerOptions computer; // the paddles the computer plays, if any
    // Asked as the run goes: true ends it as a signal does, for a run another thread gives up.
    std::function<bool()> given_up;
};

// What the command line asks of a backend: its session's options, handed on whole, and the
// host's own. No globals cross the platform boundary: the run-time support builds one of these
// and hands it to the backend it creates.
struct BackendOptions {
    SessionOptions session;
    // Headless only: told of every picture shown, so that what a run shows can be kept.
    std::function<void(const ShownPicture& picture)> shown;
    // Window only:
    std::function<SpeedSteps()> speed; // read for the window's title
    // Ends the run when the display goes away: saves the outputs and exits without it.
    std::function<void()> display_lost;
    int scale = 0; // 0: the largest whole multiple that fits the desktop
    bool fullscreen = false;
    bool mute = false;
    KeyBindings keys;              // chosen paddle keys, translated into the game's own
    bool pads_swapped = false;     // the first pad plays the right paddle, the second the left
    std::string screenshot_folder; // Print Screen saves here, made when missing; empty: "."
    std::function<void(const WindowLayout& layout)> window_closed; // called once, if set
    // The window an earlier screen of the program opened, for the match to show in; only the
    // window module knows what it holds. Empty: the match opens a window of its own.
    std::shared_ptr<void> window;
    // A networked match: this side's live keys go through it, and it decides when a frame runs.
    std::shared_ptr<net::MatchSide> match;
    // Else a host's match still to be made: once the window is open it waits there for the
    // joiner, go_on asked between slices of the wait, its title showing awaiting_note. The
    // match, or null when the wait was given up (the window closed, a signal).
    std::function<std::shared_ptr<net::MatchSide>(const std::function<bool()>& go_on)> await_match;
    std::string awaiting_note;
};

} // namespace klot::session
