#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "files/line_reader.h"
#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "session/check.h"

namespace klot::session {

// A script is also the format of a recording, one line per event:
//   klot-recording V      first line of a recording: its format's version
//   clock HH:MM:SS.CC     the time of day from here on
//   N key NAME            a key-down (and its queue entry) once N frames have begun
//   N ahead NAME          a key typed before a pause: queued, and it does not end the pause
//   N input HH            the byte (two hex digits) a redirected standard input gave the key poll
//                         after N frames
//   N check NAME=VALUE... screen=HASH   what the game's state and screen were after N frames
//   N shot FILE.png       save the screen
//   N state FILE.json     save the game's state
//   N end [HOW]           end the run as closing the window does; HOW says how it ended
// with '#' comment lines and blank lines; N never goes down from one line to the next.
enum class EventKind { clock, key, ahead, input, check, shot, state, end };

// How a session ended, as its recording's end line says.
enum class EndHow : std::uint8_t {
    script, // an end line of the script played (also a bare "end")
    game,   // the game ended itself: Escape, or a run-time error
    window, // the window was closed
    signal, // SIGINT, SIGTERM or SIGHUP
    frames, // --max-frames was reached
    input,  // a redirected standard input ran out
};
std::string_view end_how_name(EndHow how);

// The version of the recording format this build writes and reads; files without the
// klot-recording line are version 1, which had no checks, input or end lines of its own.
constexpr int RECORDING_VERSION = 2;
constexpr std::string_view RECORDING_MARK = "klot-recording";

struct Event {
    std::uint64_t frame = 0; // carried out once this many frames have begun
    EventKind kind = EventKind::key;
    platform::KeyPress press;           // key, ahead
    std::uint8_t byte = 0;              // input
    EndHow how = EndHow::script;        // end
    std::string path;                   // shot, state
    platform::TimeOfDay clock{};        // clock
    std::shared_ptr<const Check> check; // check
    int line = 0;                       // where it stands in its file, for messages
};

// A script read and found good. Its events are not kept: they are read again from its file
// (or text) as they are played, so that its length costs no memory.
struct Script {
    std::string file_name;
    int version = 1;
    // A recording whose last line has no line end was cut short while it was written: that
    // line is left out, and this is its number (0 when the file ends with a whole line).
    int cut_line = 0;
    // Where its events are read from: the file, kept open since it was checked, between the
    // offsets of its first and last byte read (byte-order mark and cut line left out),
    std::shared_ptr<const files::KeptFile> file;
    // or these bytes, for a script made in memory.
    std::string text;
    std::uint64_t text_begin = 0;
    std::uint64_t text_end = 0;
    std::size_t events = 0; // how many events it holds
    // What a player needs to know before it starts, gathered as the text is read once:
    // its shot and state lines (their files are checked before the run starts),
    std::vector<Event> outputs;
    // one past the last key or ahead event before any event of standard input,
    std::size_t key_lines_end = 0;
    // whether it holds a redirected standard input's bytes (input lines or their end),
    bool plays_input = false;
    // and its first end line and last event.
    std::optional<Event> end_line;
    std::optional<Event> last_event;
};

// Reads a good script's events one after another, from the first.
class EventReader {
  public:
    explicit EventReader(const Script& script);
    // The next event; nothing after the last, or once its file is found changed since it was
    // checked (failure() then says so, naming the line).
    std::optional<Event> next();
    const std::optional<std::string>& failure() const { return failure_; }

    // Where the reading stands between two events: a plain value to come back to.
    struct Place {
        std::uint64_t offset = 0; // the bytes of the lines taken
        int line_number = 0;
        std::uint64_t previous_frame = 0;
    };
    Place place() const { return {lines_.offset(), line_number_, previous_frame_}; }
    void go_to(const Place& place) {
        lines_.seek(place.offset);
        line_number_ = place.line_number;
        previous_frame_ = place.previous_frame;
    }

  private:
    std::string file_name_;
    files::LineReader lines_;
    int line_number_ = 0;
    std::uint64_t previous_frame_ = 0;
    std::optional<std::string> failure_;
};

// Every event of a script, for the short scripts of tests and tools.
std::vector<Event> events_of(const Script& script);

struct ScriptError {
    int line = 0;
    std::string message;
};

// Lines longer than this are refused rather than read.
constexpr std::size_t MAX_SCRIPT_LINE = 4096;

// Reads a whole script; the first bad line gives its line number and what is wrong with it.
std::variant<Script, ScriptError> parse_script(std::string text, std::string_view file_name);
// Checks the lines a reader gives, keeping what a player needs to know (its text_begin and
// text_end are offsets of the reader's); the caller keeps the text or file to read again.
// Nothing but file_name when the reader failed or a quit signal came: see the reader.
std::variant<Script, ScriptError> check_script(files::LineReader& lines,
                                               std::string_view file_name);

// The script line of an event, without its line end; parse_script reads it back the same.
// A clock line carries no frame count: it takes the place of the line before it.
std::string format_line(const Event& event);

// The first line of a recording this build writes: the format and its version.
std::string recording_header_line();
// Every line a recording starts with: that one, and a comment naming the klot that wrote it.
std::string recording_header();

// Whether a recording's text holds nothing of a session: no more than its header, comments and
// blank lines (a header cut short too), as a run stopped before it recorded any line leaves.
bool holds_nothing_played(std::string_view text);

// The text quoted for a message: '...' with every byte that is not printable ASCII as \xNN.
std::string quoted(std::string_view text);
// The text as it may reach a terminal: every byte that is not printable ASCII as \xNN, and
// when it holds more than most bytes, its first most and "...".
std::string escaped(std::string_view text, std::size_t most = std::string_view::npos);

// The event as its script line reads back. A line we write that we cannot read is a fault
// of ours, not of any input: it is reported on standard error and the program aborts.
Event read_back(const Event& event);

// "HH:MM:SS.CC", two digits each, within a day; nothing when the text is not such a time.
std::optional<platform::TimeOfDay> parse_clock(std::string_view text);
std::string format_clock(const platform::TimeOfDay& time);

} // namespace klot::session
