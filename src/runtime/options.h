#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/platform.h"
#include "session/key_bindings.h"

namespace klot::runtime {

constexpr std::string_view PROGRAM_NAME = "klot";
constexpr std::string_view HELP_HINT = "Try 'klot --help' for more information.";
constexpr int MIN_SCALE = 1;
constexpr int MAX_SCALE = 16;

// Exit status of a command line or script that was refused before anything ran.
constexpr int USAGE_EXIT_STATUS = 2;
// Exit statuses of --verify: the recording differs (1), has nothing to verify, or was cut short.
constexpr int DIFFERS_EXIT_STATUS = 1;
constexpr int NO_CHECKS_EXIT_STATUS = 3;
constexpr int CUT_SHORT_EXIT_STATUS = 4;
// A run that would have ended well, but an output it was asked for could not be written.
constexpr int OUTPUT_FAILED_EXIT_STATUS = 5;
// The display went away during the run (its X server was killed or ended).
constexpr int DISPLAY_LOST_EXIT_STATUS = 6;

enum class Display { window, headless };

// The paddles the computer plays.
enum class ComputerSide { left, right, both };

// A networked match: none, hosting one, or joining one.
enum class NetRole { none, host, join };

// What the command line asks for. Empty paths mean "not asked for".
struct Options {
    Display display = Display::window;
    std::string script_path;
    std::string verify_path; // replay this recording headless and compare its checks
    std::string watch_path;  // play this recording in the window's player
    std::string record_path;
    std::optional<platform::TimeOfDay> clock;
    std::string screenshot_path;
    std::string state_path;
    std::string save_state_path; // the run's snapshot, written when the program ends
    std::string load_state_path; // the snapshot the run starts from
    std::optional<std::uint64_t> max_frames;
    int speed_percent = 100;
    bool speed_given = false; // by --speed: a joiner is told when the host's replaces it
    int scale = 0;            // 0: the largest whole multiple that fits
    bool fullscreen = false;
    bool windowed = false; // asked for a window even when the settings say fullscreen
    bool mute = false;
    session::KeyBindings keys; // the paddle keys and how the window finds them
    bool keys_given = false;   // by --keys, --left-keys or --right-keys: the settings' are not read
    bool pads_swapped = false; // the first pad plays the right paddle: chosen on the start screen
    std::optional<ComputerSide> computer;
    std::optional<int> computer_level; // only with computer; 3 when not given
    bool two_players = false;          // two people at this machine, the match at once
    NetRole net_role = NetRole::none;
    std::uint16_t net_port = 0;  // set with the role: the host's own, or the one joined
    bool net_port_given = false; // by --host PORT or --join HOST:PORT
    std::string join_host;
    std::string join_text; // what --join was given: an address, or a code with a server
    std::string match_code;
    std::string server_host; // a match server to host or join through, by code
    std::uint16_t server_port = 0;
    // --join CODE in a window with no server named yet: the settings' server may come.
    bool join_awaits_server = false;
    std::optional<int> input_delay; // frames; unset: measured at the handshake
    std::optional<int> rollback;    // frames guessed ahead at most; unset: the default
    bool real_time = false;
    std::string gif_path; // play the script headless and write what it shows as a GIF
    std::uint64_t gif_from = 0;
    std::optional<std::uint64_t> gif_to;
    bool gif_from_given = false;
};

enum class Request { play, help, version };

struct CommandLine {
    Request request = Request::play;
    Options options;
};

// One line naming the option or value that was refused, without the program name.
struct CommandLineError {
    std::string message;
};

// Reads the arguments after the program name; "--opt value" and "--opt=value" both work.
// --help and --version end the reading where they stand.
std::variant<CommandLine, CommandLineError>
parse_command_line(std::span<const std::string_view> arguments);

// HOST or HOST:PORT, the port 1 to 65535; port stays as it was when none is given.
bool read_server_address(std::string_view text, std::string& host, std::uint16_t& port);

// Once a window run has read its settings, which may name a match server: a host through it
// listens on any free port, and a --join CODE that waited for one either has it or is
// refused (the line to print, without the program name).
std::optional<std::string> settle_match_server(Options& options);

std::string usage_text();
std::string version_text();

} // namespace klot::runtime
