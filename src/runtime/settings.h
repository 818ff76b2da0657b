#pragma once
// What the player chose and the game remembers between runs, kept in a small INI file:
//
//   [window]
//   scale = 2          # each pixel N times wider and higher, 1 to 16; 0 fits the desktop
//   fullscreen = false # true or false (also yes/no, on/off)
//
//   [keys]
//   reading = character # how the window finds the paddle keys: character or position
//   left = a,z          # the left paddle's up and down keys
//   right = up,down     # the right paddle's
//
//   [recordings]
//   keep = true         # every match played in a window kept in the recordings folder
//
//   [start]
//   play = computer     # the way to play offered first: two-players, computer or online
//   computer = right    # the paddle the computer plays: left or right
//   level = 3           # how well it plays, 1 to 5
//   address = host.lan  # the host's address last typed to join a match
//   port = 27315        # the port a match hosted there listens on; 0 takes any free one
//
//   [pads]
//   first = left        # the paddle the first pad plays: left or right
//
// The file is read whole or not at all: one bad line makes it broken, and a broken file is
// put aside, never half used.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/options.h"
#include "session/backend_options.h"
#include "session/remembered_choices.h"

namespace klot::runtime {

// The port a match hosted from the start screen listens on, as --host's.
constexpr std::uint16_t DEFAULT_HOST_PORT = 27315;

struct Settings {
    int scale = 0; // 0: the largest whole multiple that fits the desktop
    bool fullscreen = false;
    session::KeyBindings keys{}; // used when the command line chooses no keys
    bool keep_matches = true;    // each match in a window is kept in the recordings folder
    session::RememberedChoices start{};
    std::string server{}; // HOST[:PORT] of a match server for --host and --join CODE; empty: none
    std::uint16_t host_port = DEFAULT_HOST_PORT; // a match hosted from the start screen; 0: any
    friend bool operator==(const Settings&, const Settings&) = default;
};

// A settings text read: the settings, or the defaults and why the text was refused
// ("line 3: ..."); problem is empty for a good text.
struct SettingsRead {
    Settings settings;
    std::string problem;
};

SettingsRead parse_settings(std::string_view text);

// The whole file for these settings, with a comment on each entry.
std::string format_settings(const Settings& settings);

// What loading the settings file gave: a missing file gives the defaults and no report.
struct SettingsLoad {
    Settings settings;
    std::string report; // one line for standard error when the file was broken or unreadable
};

// Reads the file at path. A broken or unreadable file is renamed to path + ".broken" (or
// ".broken.N", the first N not taken), so that it is reported once and the next save starts
// afresh without losing what it held, nor any broken file kept before.
SettingsLoad load_settings(const std::filesystem::path& path);

// Writes the file atomically, making its folder when missing; the reason when it cannot.
std::optional<std::string> save_settings(const std::filesystem::path& path,
                                         const Settings& settings);

// The window's scale and fullscreen from the settings, where the command line left them open,
// the settings' keys unless the command line chose keys, and their match server unless the
// command line named one.
void merge_settings_under(Options& options, const Settings& settings);

// The settings with what the player chose in the window, everything else as it was.
Settings with_layout(Settings settings, const session::WindowLayout& layout);

} // namespace klot::runtime
