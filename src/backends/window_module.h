#pragma once
// What the executable and the window module must agree on to work together.

#include <functional>
#include <memory>
#include <string>

#include "session/key_bindings.h"
#include "session/remembered_choices.h"

namespace klot::backends {

// Changes whenever the platform interface or BackendOptions change shape, so that a module
// of another build is refused rather than called.
inline constexpr const char* WINDOW_MODULE_ABI = "klot-window-12";

inline constexpr const char* WINDOW_MODULE_FILE = "klot-window.so";
inline constexpr const char* WINDOW_MODULE_ABI_SYMBOL = "klot_window_module_abi";
inline constexpr const char* WINDOW_MODULE_MAKE_SYMBOL = "klot_make_window_platform";
inline constexpr const char* WINDOW_MODULE_START_SYMBOL = "klot_run_start_screen";

// The ways to play the start screen in a window can start.
enum class StartChoice { quit, two_players, computer, no_display };

// The window the start screen shows in, and what the player chose there.
struct StartRequest {
    int scale = 0;
    bool fullscreen = false;
    // The program's window: made by the first start screen, then handed to the match started
    // there (BackendOptions::window) and to every start screen after it.
    std::shared_ptr<void> window;
    bool after_match = false; // a match has just ended: "play again" comes first
    // Ends the program when the display goes away under the start screen; does not return.
    std::function<void()> display_lost;
    std::string screenshot_folder; // Print Screen and F12 save there; empty: "."
    // In: as remembered and as the match would play; out: as the player left them.
    session::RememberedChoices choices;
    session::KeyBindings keys;
    // Told of each choice as the player makes it, to be remembered.
    std::function<void(const session::RememberedChoices&, const session::KeyBindings&)> remember;
    StartChoice choice = StartChoice::quit;
};

} // namespace klot::backends
