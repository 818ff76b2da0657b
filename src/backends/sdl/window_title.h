#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "session/backend_options.h"

namespace klot::backends {

// How long a message (where a screenshot went, which pad plays which side) stays in the title.
constexpr std::chrono::seconds NOTE_SHOWN_FOR{2};

// What the title bar tells the player beside the game's name.
struct TitleNotes {
    std::string match; // a networked match: "you: left paddle", or what a host waits for
    bool paused = false;
    bool waiting = false;                     // a networked frame waits long for the other player
    std::optional<session::SpeedSteps> speed; // shown for a while after it changed
    bool caps_lock = false;
    std::string message; // for a while: where a screenshot went; empty for none
};

// "Z U B I - K L O T", then each note: the match's, "paused — press a key", "speed +3" (with
// "(no faster than +5)" past the fastest), "Caps Lock is on", then the message.
std::string window_title(const TitleNotes& notes);

} // namespace klot::backends
