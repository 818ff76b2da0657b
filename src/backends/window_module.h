#pragma once
// What the executable and the window module must agree on to work together.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/key_bindings.h"
#include "session/remembered_choices.h"

namespace klot::watch {
class Replay; // backends/watch/replay.h
}

namespace klot::backends {

// Changes whenever the platform interface or BackendOptions change shape, so that a module
// of another build is refused rather than called.
inline constexpr const char* WINDOW_MODULE_ABI = "klot-window-17";

inline constexpr const char* WINDOW_MODULE_FILE = "klot-window.so";
inline constexpr const char* WINDOW_MODULE_ABI_SYMBOL = "klot_window_module_abi";
inline constexpr const char* WINDOW_MODULE_MAKE_SYMBOL = "klot_make_window_platform";
inline constexpr const char* WINDOW_MODULE_START_SYMBOL = "klot_run_start_screen";
inline constexpr const char* WINDOW_MODULE_WATCH_SYMBOL = "klot_run_watch_window";

// The ways to play the start screen in a window can start.
enum class StartChoice { quit, two_players, computer, networked, no_display, watch };

// A networked match started on the start screen: the port it hosts on, and the code the joiner
// gives; or why it could not be had (the wait given up leaves both empty).
struct NetStart {
    bool made = false; // the match is made, for the runtime to play as --host or --join would
    std::string code;
    std::uint16_t port = 0;
    std::string problem;
};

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
    // Hosting: opens the port, giving its code and port or the problem; then waits for the
    // joiner, go_on asked between slices of the wait (false gives it up).
    std::function<NetStart()> open_host;
    std::function<NetStart(const std::function<bool()>& go_on)> await_joiner;
    // Joining the host at an address ("host.lan", "192.168.1.5:27315") with its code.
    std::function<NetStart(const std::string& address, const std::string& code,
                           const std::function<bool()>& go_on)>
        join;
    // The kept matches "watch a recording" lists, newest first, and how each is shown; with
    // StartChoice::watch, the recording chosen.
    bool watching = false;
    std::vector<std::string> recording_paths;
    std::vector<std::string> recording_labels;
    std::string watch_path;
    // Opens the recording at a path to be watched, before the start screen lets go of it: the
    // reason it cannot be, for the screen to show, or empty (opened, or a quit signal came).
    std::function<std::string(const std::string& path)> open_recording;
    StartChoice choice = StartChoice::quit;
};

// A recording to watch in the program's window, until the player closes it or presses Escape.
struct WatchRequest {
    watch::Replay* replay = nullptr;
    std::string name; // the recording's, for the title
    std::string path; // the recording's file, which the page offers to share
    int scale = 0;
    bool fullscreen = false;
    // The program's window, as in StartRequest: one given stays open after, else the player's
    // own closes with it.
    std::shared_ptr<void> window;
    // Ends the program when the display goes away under the player; does not return.
    std::function<void()> display_lost;
    std::string screenshot_folder;
    // Writes frames from through to of the recording as an animated GIF at a path, whole or
    // not at all; the reason when it could not. Called on a thread of the player's, which
    // stop_asked, while true, gives up.
    std::function<std::optional<std::string>(std::uint64_t from, std::uint64_t to,
                                             const std::string& gif_path,
                                             const std::function<bool()>& stop_asked)>
        export_gif;
    bool shown = false;  // false when there was no display to show it on
    bool closed = false; // the player closed the window, rather than pressing Escape
};

} // namespace klot::backends
