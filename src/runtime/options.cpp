/*
 * Turns the program's arguments into an Options value, or into one line that says what was
 * refused. A table holds a row per option with its name, help text and setter; the parser finds
 * the row for an argument, works out the value and lets the setter store it. Rules that span
 * several options run after the last argument, so the order on the command line does not matter to
 * them. The order of those checks does matter: resolve_join fills in the match code that
 * mismatched_net_options then tests. The same table produces the option list of the usage text.
 */
#include "runtime/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "services/machine_clock.h"
#include "session/computer_player.h"
#include "session/net/link.h"
#include "session/remembered_choices.h"
#include "session/script.h"

namespace klot::runtime {

namespace {

// Sets an option from its value; false when the value is not one the option takes.
using Setter = bool (*)(Options& options, std::string_view value);

// One row of the option table. The rows are constexpr, so the views point at string literals and
// the setters are lambdas without captures, which convert to plain function pointers. A row whose
// request is not play may leave set null, because the parser returns before it would call it.
struct OptionEntry {
    std::string_view name;
    std::string_view value_name; // empty: a switch, which takes no value
    std::string_view help;
    std::string_view expected; // how a good value looks, for the refusal line
    Setter set;
    // Anything but play makes the parser stop at this option and return the request.
    Request request = Request::play;
    // Why a refused value is wrong, when a value can be wrong in more ways than expected says.
    std::string (*why)(std::string_view value) = nullptr;
    // The parser takes the next argument as the value unless it starts with '-'; after an '=' it
    // takes whatever follows.
    bool value_optional = false;   // the value may be left out: the setter then gets ""
    std::string_view short_name{}; // "-h": a switch may have one
};

// Accepts text only when the whole of it is one number that fits the type. std::from_chars skips
// no spaces and takes no '+', and for an unsigned type no '-'. Its range check follows Number:
// "70000" fails for a 16-bit port and passes for a 64-bit frame count.
template <typename Number> bool read_number(std::string_view text, Number& number) {
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, number);
    // The stop == end test refuses trailing characters: "12x" converts to 12 but stops at the x.
    return failure == std::errc{} && stop == end && !text.empty();
}

// Both bounds are included, and out is written only on success, so a refused value leaves the old
// one standing.
bool read_in_range(std::string_view text, int low, int high, int& out) {
    int number = 0;
    if (!read_number(text, number) || number < low || number > high) {
        return false;
    }
    out = number;
    return true;
}

// The same check for an option that may be absent. The number goes through a plain int first, so
// the optional stays as it was when the text is refused.
bool read_in_range(std::string_view text, int low, int high, std::optional<int>& out) {
    int number = 0;
    if (!read_in_range(text, low, high, number)) {
        return false;
    }
    out = number;
    return true;
}

// An empty name is refused because an empty path in Options means the option was not given;
// "--record=" would otherwise pass and record nothing.
bool read_path(std::string_view text, std::string& out) {
    out = text;
    return !text.empty();
}

// Sets one paddle's two keys, or leaves the bindings alone when the text does not parse. It does
// not compare the two paddles: the parser does that after the last argument, when both sides have
// their final keys.
bool read_side_keys(std::string_view text, bool left, Options& options) {
    auto pair = session::parse_key_pair(text);
    if (const auto* up_down = std::get_if<std::array<session::ChosenKey, 2>>(&pair)) {
        options.keys.set_side(left, *up_down);
        options.keys_given = true;
        return true;
    }
    return false;
}

// A setter can only answer true or false, so the text is parsed a second time here to get the
// message. The two key options use this in place of a fixed expected text, which their rows leave
// empty.
std::string why_keys_refused(std::string_view text) {
    auto pair = session::parse_key_pair(text);
    const auto* message = std::get_if<std::string>(&pair);
    return message != nullptr ? *message : std::string{};
}

// The match is exact and case counts: "left" is taken, "Left" gives nullopt.
std::optional<ComputerSide> read_computer_side(std::string_view text) {
    constexpr std::array<std::pair<std::string_view, ComputerSide>, 3> SIDES{{
        {"left", ComputerSide::left},
        {"right", ComputerSide::right},
        {"both", ComputerSide::both},
    }};
    for (const auto& [name, side] : SIDES) {
        if (text == name) {
            return side;
        }
    }
    return std::nullopt;
}

// The 16-bit type sets the upper limit of 65535. Zero passes here, since --host takes it to mean a
// free port; read_server_address refuses it separately.
bool read_port(std::string_view text, std::uint16_t& port) {
    return read_number(text, port);
}

} // namespace

// The host's name is resolved when the match is joined.
bool read_server_address(std::string_view text, std::string& host, std::uint16_t& port) {
    // The text is split at its last colon: "pc:4000" gives host "pc" and port 4000. "pc:" is
    // refused because the port text is empty, and "pc" alone leaves port untouched, so the caller
    // puts its default there first.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        if (!read_port(text.substr(colon + 1), port) || port == 0) {
            return false;
        }
        text = text.substr(0, colon);
    }
    // Host and port may already have been written when the answer is false, so a caller must not
    // use them after a refusal. ":4000" ends here with port 4000 and an empty host.
    host = text;
    return !text.empty();
}

namespace {

// --watch plays a recording in the window on its own: the first option that asks for
// something else, if any.
std::optional<std::string_view> beside_watch(const Options& o) {
    // Options that merely shape the window, such as --scale or --mute, are not in this table and
    // so may stand beside --watch. A new option that asks for another way to run needs a row here.
    const std::pair<bool, std::string_view> others[] = {
        {o.display == Display::headless, "--headless"},
        {!o.script_path.empty(), "--script"},
        {!o.verify_path.empty(), "--verify"},
        {!o.gif_path.empty(), "--export-gif"},
        {!o.record_path.empty(), "--record"},
        {!o.screenshot_path.empty(), "--screenshot"},
        {!o.state_path.empty(), "--state"},
        {!o.save_state_path.empty(), "--save-state"},
        {!o.load_state_path.empty(), "--load-state"},
        {o.max_frames.has_value(), "--max-frames"},
        {o.computer.has_value(), "--computer"},
        {o.two_players, "--two-players"},
        {o.net_role == NetRole::host, "--host"},
        {o.net_role == NetRole::join, "--join"},
        {!o.server_host.empty(), "--server"},
    };
    // The first match follows the order of the table, not of the command line: "--record a
    // --script b" names --script.
    for (const auto& [given, name] : others) {
        if (given) {
            return name;
        }
    }
    return std::nullopt;
}

// Shared by the table row of --join, for an empty value, and by resolve_join, for text that is no
// address.
constexpr std::string_view JOIN_ADDRESS_EXPECTED =
    "a host name or address, with ':' and a port if it is not 27315";
constexpr std::string_view JOIN_CODE_EXPECTED =
    "with '--server', the host's match code: seven letters and digits";

// What --join names once every option is read: with a match server, the host's code; else
// the host's address. The refusal line when it cannot be one.
std::optional<std::string> resolve_join(Options& o) {
    // The setter of --host has put the default port in net_port. It cannot be replaced there,
    // because --server may still follow on the command line. An explicit "--host 4000" sets
    // net_port_given and keeps its port.
    if (o.net_role == NetRole::host && !o.server_host.empty() && !o.net_port_given) {
        o.net_port = 0; // the server tells the joiner where: any free port does
    }
    if (o.net_role != NetRole::join) {
        return std::nullopt;
    }
    // The same text can be good as an address and bad as a code, so the hint depends on whether a
    // server was named.
    const std::string_view expected =
        o.server_host.empty() ? JOIN_ADDRESS_EXPECTED : JOIN_CODE_EXPECTED;
    bool good = false;
    // A window run with neither --server nor --code, whose text reads as a match code, is not
    // refused yet. The code is stored, which lets it past the check for a missing --code, and
    // settle_match_server decides once the settings are known. A headless run does not come in
    // here: its text is read as an address, and --code is required.
    if (o.server_host.empty() && o.match_code.empty() && o.display == Display::window &&
        !session::net::normal_server_code(o.join_text).empty()) {
        o.join_awaits_server = true; // the settings' match server may take it
        o.match_code = session::net::normal_server_code(o.join_text);
        return std::nullopt;
    }
    if (o.server_host.empty()) {
        // The default goes in first because read_server_address leaves the port alone when the
        // text has none: "pc" joins on the default port, "pc:4000" on 4000.
        o.net_port = session::net::DEFAULT_PORT;
        good = read_server_address(o.join_text, o.join_host, o.net_port);
    } else if (!o.match_code.empty()) {
        // With a server the code comes from the text of --join, so a second one from --code would
        // compete with it.
        return "option '--code' goes with '--join HOST', not with '--server'";
    } else {
        // What is stored is the form normal_server_code returns, not the text as typed; an empty
        // result means the text is no code.
        o.match_code = session::net::normal_server_code(o.join_text);
        good = !o.match_code.empty();
    }
    if (!good) {
        return "invalid value " + session::quoted(o.join_text) + " for option '--join' (" +
               std::string{expected} + ")";
    }
    return std::nullopt;
}

// Options that only make sense together; the refusal line when they are not.
std::optional<std::string> mismatched_net_options(const Options& o) {
    // Runs after resolve_join, which has by now put a joiner's code in match_code when it came
    // through --join. The checks return at the first mismatch, so one line is reported even if
    // several rules are broken.
    if (o.net_role == NetRole::none && !o.server_host.empty()) {
        return "option '--server' requires '--host' or '--join'";
    }
    // What remains without a code here is a join by address, which needs --code beside it.
    if (o.net_role == NetRole::join && o.match_code.empty()) {
        return "option '--join' requires '--code CODE'";
    }
    if (o.net_role != NetRole::join && !o.match_code.empty()) {
        return "option '--code' requires '--join'";
    }
    // A computer player and the replay of a recording are refused for host and joiner alike; when
    // both were given, the line names --computer.
    if (o.net_role != NetRole::none && (o.computer || !o.verify_path.empty())) {
        return std::string{"option '"} + (o.computer ? "--computer" : "--verify") +
               "' does not go with a networked match";
    }
    if (o.net_role != NetRole::none && o.display == Display::window && !o.script_path.empty()) {
        return "option '--script' in a networked match requires '--headless' (in a window, "
               "this side's keys come from the window)";
    }
    // A snapshot needs a run that is headless or a --verify replay, which counts even though
    // --verify does not set display. A networked match is refused in both cases. The line names
    // --save-state when both options were given.
    if ((!o.save_state_path.empty() || !o.load_state_path.empty()) &&
        ((o.display != Display::headless && o.verify_path.empty()) ||
         o.net_role != NetRole::none)) {
        return std::string{"option '"} +
               (o.save_state_path.empty() ? "--load-state" : "--save-state") +
               "' requires '--headless' and goes with no networked match";
    }
    // input_delay and rollback are optionals tested for presence, not value, so "--rollback 0"
    // counts as given and is refused without a networked match.
    if (o.net_role == NetRole::none && (o.input_delay || o.real_time || o.rollback)) {
        const char* name = o.input_delay ? "--delay" : o.real_time ? "--real-time" : "--rollback";
        return std::string{"option '"} + name + "' requires '--host' or '--join'";
    }
    return std::nullopt;
}

// Frame numbers are 64-bit and start at 0; a minus sign is refused by read_number.
bool read_frame(std::string_view text, std::uint64_t& frame) {
    return read_number(text, frame);
}

// The GIF's options: a script to play, and frames in order.
std::optional<std::string> mismatched_gif_options(const Options& o) {
    if (o.gif_path.empty()) {
        // gif_from defaults to 0, so its value cannot tell "--from 0" from no --from at all; the
        // separate flag can. gif_to is an optional and needs none.
        if (o.gif_from_given || o.gif_to) {
            return std::string{"option '"} + (o.gif_to ? "--to" : "--from") +
                   "' requires '--export-gif'";
        }
        return std::nullopt;
    }
    // --export-gif plays a script on its own, so a replay check or a networked match cannot share
    // the run. The line names --verify first.
    if (!o.verify_path.empty() || o.net_role != NetRole::none) {
        return std::string{"option '--export-gif' does not go with "} +
               (o.verify_path.empty() ? "a networked match" : "'--verify'");
    }
    if (o.script_path.empty()) {
        return "option '--export-gif' requires '--script FILE'";
    }
    // Equal frames pass: "--from 10 --to 10" is in order, "--from 11 --to 10" is not. Without --to
    // there is nothing to compare.
    if (o.gif_to && o.gif_from > *o.gif_to) {
        return "option '--from' (" + std::to_string(o.gif_from) + ") is after '--to' (" +
               std::to_string(*o.gif_to) + ")";
    }
    return std::nullopt;
}

// The rows appear in the usage text in this order. When an option is repeated the later value
// replaces the earlier one, except for --host and --join, which the parser limits to one. A setter
// may change options before it returns false, because the parser then returns an error and drops
// the whole CommandLine.
constexpr std::array OPTIONS{
    OptionEntry{"--headless", "",
                "run without a window or sound; keys come from a script or standard input", "",
                [](Options& o, std::string_view) {
                    o.display = Display::headless;
                    return true;
                }},
    OptionEntry{"--script", "FILE", "play the key presses of a script or recording", "a file name",
                [](Options& o, std::string_view v) { return read_path(v, o.script_path); }},
    OptionEntry{"--verify", "FILE",
                "replay a recording headless as fast as possible and compare its checks",
                "a file name",
                [](Options& o, std::string_view v) { return read_path(v, o.verify_path); }},
    OptionEntry{"--watch", "FILE",
                "watch a recording in the window, with a timeline to play, step and seek",
                "a file name",
                [](Options& o, std::string_view v) { return read_path(v, o.watch_path); }},
    OptionEntry{"--record", "FILE", "record the session's key presses into FILE", "a file name",
                [](Options& o, std::string_view v) { return read_path(v, o.record_path); }},
    OptionEntry{"--clock", "HH:MM:SS.CC", "fix the time of day that seeds the random numbers",
                "a time of day such as 12:00:00.50",
                [](Options& o, std::string_view v) {
                    // A refused time leaves clock empty, which is also how the setter knows it
                    // failed.
                    o.clock = session::parse_clock(v);
                    return o.clock.has_value();
                }},
    OptionEntry{"--screenshot", "FILE.png", "save the screen as PNG when the program ends",
                "a file name",
                [](Options& o, std::string_view v) { return read_path(v, o.screenshot_path); }},
    OptionEntry{"--state", "FILE.json", "save the game's state as JSON when the program ends",
                "a file name",
                [](Options& o, std::string_view v) { return read_path(v, o.state_path); }},
    OptionEntry{"--save-state", "FILE",
                "save the run's snapshot when the program ends (headless runs)", "a file name",
                [](Options& o, std::string_view v) { return read_path(v, o.save_state_path); }},
    OptionEntry{"--load-state", "FILE", "start the run from a snapshot that --save-state saved",
                "a file name",
                [](Options& o, std::string_view v) { return read_path(v, o.load_state_path); }},
    OptionEntry{"--max-frames", "N", "end the program (exit status 0) after N frames",
                "a whole number, 0 or more",
                [](Options& o, std::string_view v) {
                    // Read into a local first, since max_frames is an optional whose presence
                    // means the option was given. Zero is a valid limit and differs from no limit.
                    std::uint64_t frames = 0;
                    if (!read_number(v, frames)) {
                        return false;
                    }
                    o.max_frames = frames;
                    return true;
                }},
    OptionEntry{"--speed", "PERCENT", "run the machine at PERCENT of its speed (default 100)",
                "a whole number from 1 to 10000",
                [](Options& o, std::string_view v) {
                    // Recorded apart from the number, so that "--speed 100" can be told from the
                    // default of 100.
                    o.speed_given = true;
                    return read_in_range(v, services::MIN_SPEED_PERCENT,
                                         services::MAX_SPEED_PERCENT, o.speed_percent);
                }},
    OptionEntry{"--scale", "N", "show each pixel N times wider and higher (default: to fit)",
                "a whole number from 1 to 16",
                [](Options& o, std::string_view v) {
                    // The lower bound is 1, so the 0 that means "to fit" in Options cannot be
                    // typed; it stands only when --scale is not given.
                    return read_in_range(v, MIN_SCALE, MAX_SCALE, o.scale);
                }},
    OptionEntry{"--fullscreen", "", "start on the full screen (Alt+Enter switches)", "",
                [](Options& o, std::string_view) {
                    // --fullscreen and --windowed clear each other, so the two flags are never
                    // both set here and the last one given wins. Both false means the command line
                    // did not choose.
                    o.fullscreen = true;
                    o.windowed = false;
                    return true;
                }},
    OptionEntry{"--windowed", "", "start in a window, even if fullscreen was remembered", "",
                [](Options& o, std::string_view) {
                    o.windowed = true;
                    o.fullscreen = false;
                    return true;
                }},
    OptionEntry{"--mute", "", "keep the bell's tone silent", "",
                [](Options& o, std::string_view) {
                    o.mute = true;
                    return true;
                }},
    OptionEntry{"--keys", "HOW", "find the paddle keys by character (default) or by position",
                "character or position",
                [](Options& o, std::string_view v) {
                    auto reading = session::parse_key_reading(v);
                    // An unknown word keeps the reading that was there; the refusal comes from the
                    // return value below.
                    o.keys.reading = reading.value_or(o.keys.reading);
                    o.keys_given = true;
                    return reading.has_value();
                }},
    OptionEntry{"--left-keys", "UP,DOWN", "the left paddle's keys (default a,z)", "",
                [](Options& o, std::string_view v) { return read_side_keys(v, true, o); },
                Request::play, why_keys_refused},
    OptionEntry{"--right-keys", "UP,DOWN", "the right paddle's keys (default up,down)", "",
                [](Options& o, std::string_view v) { return read_side_keys(v, false, o); },
                Request::play, why_keys_refused},
    OptionEntry{"--two-players", "", "two players at this keyboard and its pads, the match at once",
                "",
                [](Options& o, std::string_view) {
                    o.two_players = true;
                    return true;
                }},
    OptionEntry{"--computer", "SIDE", "let the computer play the left, right or both paddles",
                "left, right or both",
                [](Options& o, std::string_view v) {
                    // An unknown side stores nullopt, so presence doubles as the success test.
                    o.computer = read_computer_side(v);
                    return o.computer.has_value();
                }},
    OptionEntry{"--level", "N", "how well the computer plays, 1 to 5 (default 3)",
                "a whole number from 1 to 5",
                [](Options& o, std::string_view v) {
                    // Stored even when --computer has not been seen yet: the parser checks that
                    // pair after the loop, so "--level 4 --computer left" works.
                    int level = 0;
                    if (!read_in_range(v, session::MIN_COMPUTER_LEVEL, session::MAX_COMPUTER_LEVEL,
                                       level)) {
                        return false;
                    }
                    o.computer_level = level;
                    return true;
                }},
    OptionEntry{"--host", "[PORT]",
                "host a networked match on PORT (default 27315; 0 picks a free one)",
                "a port number",
                [](Options& o, std::string_view v) {
                    // The value may be missing, and then the default port stands and
                    // net_port_given stays false. That flag is what later lets a host through a
                    // match server switch to port 0; "--host 0" asks for a free port directly.
                    o.net_role = NetRole::host;
                    o.net_port = session::net::DEFAULT_PORT;
                    o.net_port_given = !v.empty();
                    return v.empty() || read_port(v, o.net_port);
                },
                Request::play, nullptr, true},
    OptionEntry{"--join", "HOST[:PORT]",
                "join the match hosted at HOST (port 27315 by default); with --server, CODE",
                JOIN_ADDRESS_EXPECTED,
                [](Options& o, std::string_view v) {
                    o.net_role = NetRole::join;
                    // Kept as typed, because whether it is an address or a code depends on
                    // --server, which may come later; resolve_join reads it after the loop.
                    o.join_text = v;
                    return !v.empty();
                }},
    OptionEntry{"--server", "HOST[:PORT]",
                "host or join by code through the match server at HOST (port 27316 by default)",
                "a host name or address, with ':' and a port if it is not 27316",
                [](Options& o, std::string_view v) {
                    // Set before reading, so the default stands when the text has no port. An
                    // empty value passes the character test, which has nothing to look at, and is
                    // refused by read_server_address.
                    o.server_port = session::net::DEFAULT_SERVER_PORT;
                    // Only what a name or an address holds: the name is shown in messages.
                    return std::all_of(v.begin(), v.end(), session::address_character) &&
                           read_server_address(v, o.server_host, o.server_port);
                }},
    OptionEntry{"--code", "CODE", "the match code the host printed", "the host's match code",
                [](Options& o, std::string_view v) { return read_path(v, o.match_code); }},
    OptionEntry{"--delay", "FRAMES",
                "hide the network's lag behind FRAMES frames (default: from the round trip)",
                "a whole number from 1 to 60",
                [](Options& o, std::string_view v) {
                    // Left unset when the option is absent, which means the delay is measured at
                    // the handshake.
                    return read_in_range(v, 1, session::net::MAX_DELAY_FRAMES, o.input_delay);
                }},
    OptionEntry{"--rollback", "FRAMES",
                "guess the other side's keys up to FRAMES frames ahead (default 8; 0: wait for "
                "them)",
                "a whole number from 0 to 15",
                [](Options& o, std::string_view v) {
                    // Unlike --delay, zero is allowed here: it turns guessing off and waits for
                    // the other side's keys.
                    return read_in_range(v, 0, session::net::MAX_ROLLBACK_FRAMES, o.rollback);
                }},
    OptionEntry{"--real-time", "", "in a headless networked match, keep to the wall clock's pace",
                "",
                [](Options& o, std::string_view) {
                    o.real_time = true;
                    return true;
                }},
    OptionEntry{"--export-gif", "FILE.gif",
                "play the script headless and write what it shows as a GIF", "a file name",
                [](Options& o, std::string_view v) {
                    // Exporting implies a headless run, so --headless need not be given too. The
                    // script it plays is required by mismatched_gif_options.
                    o.display = Display::headless;
                    return read_path(v, o.gif_path);
                }},
    OptionEntry{"--from", "FRAME", "with --export-gif: start at frame FRAME (default 0, the title)",
                "a whole number, 0 or more",
                [](Options& o, std::string_view v) {
                    // Set even for "--from 0", so that --from without --export-gif is noticed
                    // whatever its value.
                    o.gif_from_given = true;
                    return read_frame(v, o.gif_from);
                }},
    OptionEntry{"--to", "FRAME",
                "with --export-gif: end with frame FRAME (default: the script's end)",
                "a whole number, 0 or more",
                [](Options& o, std::string_view v) { return read_frame(v, o.gif_to.emplace()); }},
    OptionEntry{"--help", "", "show this help and exit", "", nullptr, Request::help, nullptr, false,
                "-h"},
    OptionEntry{"--version", "", "show the version and exit", "", nullptr, Request::version},
};

// Where the help texts of the usage start, so that they stand in one column.
constexpr std::size_t HELP_COLUMN = 26;

// Names must match in full: "--head" does not find --headless. Gives nullptr when no row fits. The
// test for an empty short name matters because most rows have none, and an empty argument would
// otherwise match the first of them.
const OptionEntry* find_option(std::string_view name) {
    for (const OptionEntry& entry : OPTIONS) {
        if (entry.name == name || (!entry.short_name.empty() && entry.short_name == name)) {
            return &entry;
        }
    }
    return nullptr;
}

using session::quoted;

} // namespace

// Reads from left to right and stops at the first error. Setters change line.options as the loop
// goes; rules about several options wait until after it. The views in arguments need to live only
// during the call for the paths and names, which are copied into strings.
std::variant<CommandLine, CommandLineError>
parse_command_line(std::span<const std::string_view> arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // A bare "--" ends the options. The program takes no plain arguments, so anything after it
        // is refused and a trailing one is harmless.
        if (argument == "--") {
            if (i + 1 < arguments.size()) {
                return CommandLineError{"unexpected argument " + quoted(arguments[i + 1])};
            }
            break;
        }
        // Only a row that asks for help or version can be reached by a short name here. Otherwise
        // the dash decides the wording: "-x" is an unrecognized option, while "-" alone and "file"
        // are unexpected arguments.
        if (!argument.starts_with("--")) {
            const OptionEntry* entry = find_option(argument);
            if (entry != nullptr && entry->request != Request::play) {
                line.request = entry->request;
                return line;
            }
            const bool option = argument.size() > 1 && argument.front() == '-';
            return CommandLineError{(option ? "unrecognized option " : "unexpected argument ") +
                                    quoted(argument)};
        }
        // The first '=' splits, so a value may itself contain one: "--script=a=b" gives the name
        // "--script" and the value "a=b". Without an '=' find returns npos and substr takes the
        // whole argument.
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const OptionEntry* entry = find_option(name);
        if (entry == nullptr) {
            return CommandLineError{"unrecognized option " + quoted(argument)};
        }
        const bool takes_value = !entry->value_name.empty();
        // Even an empty value is refused for a switch, so "--mute=" is an error.
        if (!takes_value && equals != std::string_view::npos) {
            return CommandLineError{"option " + quoted(name) + " doesn't allow an argument"};
        }
        // Returns at once: later arguments are not read and the checks between options are
        // skipped, though an error in an earlier argument has already been returned. These rows
        // have no setter, so this must come before the call to set.
        if (entry->request != Request::play) {
            line.request = entry->request;
            return line;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (entry->value_optional) {
            // "--host 4000" uses up the next argument, "--host --mute" leaves it to be read as an
            // option. Advancing i keeps the value from being parsed again.
            if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-")) {
                value = arguments[++i];
            }
        } else if (takes_value) {
            // A required value is taken as it stands, even with a leading dash: in "--script
            // --mute" the file name is "--mute".
            if (i + 1 == arguments.size()) {
                return CommandLineError{"option " + quoted(name) + " requires an argument"};
            }
            value = arguments[++i];
        }
        // Must run before the setter, which overwrites net_role and would hide the first choice.
        // It catches a repeated --host as well as --host with --join.
        if ((name == "--host" || name == "--join") && line.options.net_role != NetRole::none) {
            return CommandLineError{"only one of '--host' and '--join' may be given, once"};
        }
        if (!entry->set(line.options, value)) {
            // A row with a why function explains this particular value; the others show their
            // fixed expected text.
            const std::string reason =
                entry->why != nullptr ? entry->why(value) : std::string{entry->expected};
            return CommandLineError{"invalid value " + quoted(value) + " for option " +
                                    quoted(name) + " (" + reason + ")"};
        }
    }
    // Compared only now, so that "--left-keys up,down --right-keys a,z" can exchange the default
    // keys, though after its first half both paddles have the same ones.
    if (auto twice = session::duplicate_in(line.options.keys)) {
        return CommandLineError{"paddle keys: " + *twice};
    }
    // Two people at one keyboard leave no paddle for the computer or for a player across the
    // network.
    if (line.options.two_players &&
        (line.options.computer || line.options.net_role != NetRole::none)) {
        return CommandLineError{std::string{"option '--two-players' does not go with "} +
                                (line.options.computer ? "'--computer'" : "a networked match")};
    }
    if (line.options.computer_level && !line.options.computer) {
        return CommandLineError{"option '--level' needs '--computer'"};
    }
    // Changes the options as well as checking them, so it has to come before
    // mismatched_net_options: a join through a server has no match_code until this has run.
    if (auto join = resolve_join(line.options)) {
        return CommandLineError{*join};
    }
    if (auto mismatch = mismatched_net_options(line.options)) {
        return CommandLineError{*mismatch};
    }
    // Comes after the network checks, so a broken network combination is reported before the clash
    // with --watch.
    if (!line.options.watch_path.empty()) {
        if (auto other = beside_watch(line.options)) {
            return CommandLineError{"option '--watch' plays a recording on its own; it does not "
                                    "go with '" +
                                    std::string{*other} + "'"};
        }
    }
    if (auto mismatch = mismatched_gif_options(line.options)) {
        return CommandLineError{*mismatch};
    }
    return line;
}

// Applies the host's port rule of resolve_join again, because server_host may have been filled
// from the settings since then. With a server already named on the command line this changes
// nothing, as the port is 0 by then.
std::optional<std::string> settle_match_server(Options& options) {
    if (options.net_role == NetRole::host && !options.server_host.empty() &&
        !options.net_port_given) {
        options.net_port = 0;
    }
    // Nothing to refuse when the join was not waiting, or when a server has turned up; the code is
    // already in match_code.
    if (!options.join_awaits_server || !options.server_host.empty()) {
        return std::nullopt;
    }
    return "option '--join' requires '--code CODE' (or, for a match code, a match server: "
           "--server, or server in the settings' [network])";
}

// The option list is built from the table, so a new row shows up by itself. The prose after it is
// fixed text and must be changed by hand when keys, defaults or exit statuses change.
std::string usage_text() {
    std::string text = "Usage: klot [OPTION]...\n"
                       "Play Z U B I - K L O T, the two-player paddle game, in a window or "
                       "headless.\n\n";
    for (const OptionEntry& entry : OPTIONS) {
        std::string left(2, ' ');
        if (!entry.short_name.empty()) {
            left += entry.short_name;
            left += ", ";
        }
        left += entry.name;
        if (!entry.value_name.empty()) {
            left += ' ';
            left += entry.value_name;
        }
        // Pads to the help column but keeps at least two spaces: "  --mute" is 8 characters and
        // grows to 26, while a left part of 30 would become 32 and push its help text to the
        // right.
        left.resize(std::max<std::size_t>(left.size() + 2, HELP_COLUMN), ' ');
        text += left;
        text += entry.help;
        text += '\n';
    }
    text += "\nWithout an option that chooses a way to play, klot in a window opens on its start\n"
            "screen, which comes back after a match ended with Escape, \"play again\" first.\n";
    // These keys, speeds and exit statuses repeat what other code defines; the statuses 1 to 6
    // match the constants in options.h.
    text += "\nKeys: a and z move the left paddle, Up and Down the right one; + makes the game\n"
            "faster (five presses reach the fastest; the game counts on past it, so - then\n"
            "takes as many presses more), - slower; Escape ends it. Any key leaves the title\n"
            "and starts a serve. Pause holds the game until the next key (hiding the window\n"
            "does too); Alt+Enter switches the full screen on and off; Print Screen or F12\n"
            "saves the screen as klot-DATE-TIME.png; F1 shows the keys and holds the game\n"
            "until the next key.\n"
            "Chosen keys (--left-keys w,s) are letters, digits, up, down, left, right, home,\n"
            "end, pageup, pagedown, insert, delete, space, tab, enter, backspace, kp0 to kp9,\n"
            "kp., kp/, kp*, kpenter, f2 to f11, [ ] ; ' ` . / \\ and comma; the keys they\n"
            "replace do nothing. Escape, + and - stay the game's own.\n"
            "--keys position reads the paddle keys where a US keyboard has them, whatever\n"
            "the layout types there.\n"
            "\nWatching a recording (--watch): Space plays and pauses, + and - change the speed\n"
            "(1/4x to 16x), Right and Left (or . and ,) step one frame, Page Down and Page Up\n"
            "jump to the next and the previous point, Home and End to the start and the end;\n"
            "a click or a drag on the timeline seeks there; F12 saves the recorded picture;\n"
            "[ and ] mark the start and the end of a part at the frame shown (the whole\n"
            "recording unmarked), g saves that part as a GIF beside the screenshots;\n"
            "Escape ends.\n"
            "\nGamepads: the first pad connected plays left, the second right. The D-pad or\n"
            "the left stick moves the paddle, the south button (A, Cross) serves, and Start\n"
            "or Back held for a second ends the game.\n"
            "\nWith --script, the script is the only source of keys: standard input is not\n"
            "read (the input a recording holds is played from it), and the window's\n"
            "keyboard can only end the run (Escape).\n"
            "\nExit status: 0 when the game ends, 1 after a run-time error or when --verify finds\n"
            "a difference, 2 for a bad command line or script, 3 when --verify has no checks to\n"
            "compare, 4 when the recording was cut short, 5 when an output could not be written,\n"
            "6 when the display went away; in a networked match 10 when the connection to the\n"
            "other player is lost, 11 when the two sides fell out of sync, 12 when no match\n"
            "could be made, 13 when the other player sent a malformed message.\n";
    return text;
}

// PROGRAM_NAME is a string_view, so it is made a std::string before the pieces are joined with +.
std::string version_text() {
    return std::string{PROGRAM_NAME} + " " + KLOT_VERSION + "\n";
}

} // namespace klot::runtime
