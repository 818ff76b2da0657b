#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/pc_keys.h"
#include "platform/platform.h"

namespace klot::session {

// A script is also the format of a recording, one line per event:
//   clock HH:MM:SS.CC     the time of day from here on
//   N key NAME            a key-down (and its queue entry) once N polls have been made
//   N ahead NAME          a key typed before a pause: queued, and it does not end the pause
//   N shot FILE.png       save the screen
//   N state FILE.json     save the game's state
//   N end                 end the run as closing the window does
// with '#' comment lines and blank lines; N never goes down from one line to the next.
enum class EventKind { clock, key, ahead, shot, state, end };

struct Event {
    std::uint64_t poll = 0; // carried out once this many polls have been made
    EventKind kind = EventKind::key;
    platform::KeyPress press;    // key, ahead
    std::string path;            // shot, state
    platform::TimeOfDay clock{}; // clock
    int line = 0;                // where it stands in its file, for messages
};

struct Script {
    std::string file_name;
    std::vector<Event> events;
};

struct ScriptError {
    int line = 0;
    std::string message;
};

// Lines longer than this are refused rather than read.
constexpr std::size_t MAX_SCRIPT_LINE = 4096;

// Reads a whole script; the first bad line gives its line number and what is wrong with it.
std::variant<Script, ScriptError> parse_script(std::string_view text, std::string_view file_name);

// The script line of an event, without its line end; parse_script reads it back the same.
// A clock line carries no poll count: it takes the place of the line before it.
std::string format_line(const Event& event);

// The event as its script line reads back. A line we write that we cannot read is a fault
// of ours, not of any input: it is reported on standard error and the program aborts.
Event read_back(const Event& event);

// "HH:MM:SS.CC", two digits each, within a day; nothing when the text is not such a time.
std::optional<platform::TimeOfDay> parse_clock(std::string_view text);
std::string format_clock(const platform::TimeOfDay& time);

} // namespace klot::session
