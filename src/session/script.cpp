/*
 * Turns the text of a session script into events, and events back into script lines. A script is
 * parsed twice: check_script goes through its lines once, stops at the first bad one and keeps
 * just a summary, and EventReader later parses the same lines again, one event per call. Both get
 * their lines from take_line and their events from read_event, carrying the previous frame count
 * from line to line. Below that, the parsers take words off the front of a shrinking view and
 * return a Problem when a line is bad. format_line writes with the tables the parsers read by, and
 * read_back joins both directions by parsing what was just written.
 */
#include "session/script.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace klot::session {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xef\xbb\xbf";

// The high four bits give the first digit and the low four the second, so 27 becomes \x1b. The
// result has four characters whatever the byte; format_line relies on that when it cuts off the
// first two.
std::string hex_byte(unsigned char byte) {
    constexpr std::string_view DIGITS = "0123456789abcdef";
    return {'\\', 'x', DIGITS[byte >> 4], DIGITS[byte & 15]};
}

// Plain loops: the standard finders look each character up in the set with a call of its own.
constexpr bool is_blank(char c) {
    // A carriage return is not a blank: take_line removes one at a line's end, and check_bytes
    // refuses one that stands elsewhere.
    return c == ' ' || c == '\t';
}

// The result is a view into the same bytes, not a copy. For text of blanks alone the first loop
// runs to the end, the second has nothing left to do, and the view is empty.
std::string_view trim(std::string_view text) {
    const char* start = text.data();
    const char* end = start + text.size();
    while (start != end && is_blank(*start)) {
        ++start;
    }
    while (end != start && is_blank(end[-1])) {
        --end;
    }
    return {start, static_cast<std::size_t>(end - start)};
}

// Takes the first word off text (which must start at a non-blank or be empty), and the
// blanks after it.
std::string_view take_word(std::string_view& text) {
    // An empty text gives an empty word and stays empty, so a parser may ask for a word that is
    // missing and test what it gets.
    const char* start = text.data();
    const char* end = start + text.size();
    const char* word_end = start;
    while (word_end != end && !is_blank(*word_end)) {
        ++word_end;
    }
    const std::string_view word{start, static_cast<std::size_t>(word_end - start)};
    // Trimming makes text start at a non-blank again, or be empty, which is what the next call
    // needs: "5  key  a" gives "5" and leaves "key  a".
    text = trim({word_end, static_cast<std::size_t>(end - word_end)});
    return word;
}

bool all_digits(std::string_view text) {
    // std::all_of is true for an empty range, so emptiness is tested apart.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only, no sign, and no value past the 64-bit range.
std::optional<std::uint64_t> read_count(std::string_view text) {
    // Without this the loop would not run at all and a missing number would read as 0.
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Both steps can overflow, and the builtins return true when they do. 18446744073709551615
        // is accepted; with a last digit of 6 the product 18446744073709551610 still fits, but
        // adding the 6 does not.
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, digit, &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// The limit is inclusive: with 59, "07" gives 7 and "59" gives 59, while "60", "7" and "+7" give
// nothing.
std::optional<int> two_digits(std::string_view text, int limit) {
    if (text.size() != 2 || !all_digits(text)) {
        return std::nullopt;
    }
    const int value = (text[0] - '0') * 10 + (text[1] - '0');
    return value <= limit ? std::optional<int>{value} : std::nullopt;
}

// A row of the table below, which is searched by word when reading and by kind when writing.
struct Directive {
    EventKind kind;
    std::string_view word;
};

// One table for reading and for writing, so the two can never disagree.
constexpr std::array<Directive, 8> DIRECTIVES{{
    {EventKind::clock, "clock"},
    {EventKind::key, "key"},
    {EventKind::ahead, "ahead"},
    {EventKind::input, "input"},
    {EventKind::check, "check"},
    {EventKind::shot, "shot"},
    {EventKind::state, "state"},
    {EventKind::end, "end"},
}};

// The directives that follow a frame count: all but clock, which stands alone on its line.
std::optional<EventKind> event_directive(std::string_view word) {
    for (const Directive& directive : DIRECTIVES) {
        if (directive.word == word && directive.kind != EventKind::clock) {
            return directive.kind;
        }
    }
    return std::nullopt;
}

// Every EventKind has its row in DIRECTIVES, so the loop finds it. A new kind needs a row too, or
// it would be written with the word after the loop.
std::string_view directive_word(EventKind kind) {
    for (const Directive& directive : DIRECTIVES) {
        if (directive.kind == kind) {
            return directive.word;
        }
    }
    return "end";
}

// What a bad line gets: the message, or nothing when the line is good.
using Problem = std::optional<std::string>;

// Control bytes but the tab, NUL among them, and DEL.
constexpr bool is_invalid_byte(unsigned char byte) {
    // Bytes from 128 up pass, so paths and comments can hold UTF-8. The parameter must be
    // unsigned: as negative char values those bytes would compare below ' ' and be refused.
    return (byte < ' ' && byte != '\t') || byte == 127;
}

// Runs on the line before it is trimmed, so surrounding blanks count towards the length and
// comment lines are checked as well. A line of exactly MAX_SCRIPT_LINE bytes passes.
Problem check_bytes(std::string_view line) {
    if (line.size() > MAX_SCRIPT_LINE) {
        return "line longer than " + std::to_string(MAX_SCRIPT_LINE) + " bytes";
    }
    const auto bad = std::find_if(line.begin(), line.end(), [](char c) {
        return is_invalid_byte(static_cast<unsigned char>(c));
    });
    if (bad == line.end()) {
        return std::nullopt;
    }
    const auto byte = static_cast<unsigned char>(*bad);
    if (byte == 0) {
        return std::string{"NUL byte"};
    }
    return "invalid byte " + hex_byte(byte);
}

// The last step of a parser whose line has a fixed number of words: whatever is still left in rest
// is an error.
Problem no_more(std::string_view rest) {
    if (!rest.empty()) {
        return "trailing junk " + quoted(rest);
    }
    return std::nullopt;
}

// Like the other parsers here, it fills event as it goes and may still find trailing junk
// afterwards, so event is to be used only when no problem comes back.
Problem read_clock_line(std::string_view rest, Event& event) {
    if (rest.empty()) {
        return std::string{"missing clock time"};
    }
    std::string_view word = take_word(rest);
    std::optional<platform::TimeOfDay> time = parse_clock(word);
    if (!time) {
        return "bad clock " + quoted(word) + " (expected HH:MM:SS.CC)";
    }
    event.kind = EventKind::clock;
    event.clock = *time;
    return no_more(rest);
}

// A key is named by one word, or by the three words "code C S", which are handed to key_from_name
// together as a single name.
Problem read_key_name(std::string_view rest, Event& event) {
    if (rest.empty()) {
        return std::string{"missing key name"};
    }
    std::string_view name_start = rest;
    std::string_view word = take_word(rest);
    std::string_view name = word;
    if (word == "code") {
        take_word(rest);
        take_word(rest);
        // The name is what the three calls took: the length before them less what is left. "code
        // 27 1 x" has 11 bytes and leaves "x", so the first 10 are kept and trimmed to "code 27
        // 1"; the "x" is then reported as trailing junk. If numbers are missing, take_word takes
        // nothing and the shorter name goes to key_from_name.
        name = trim(name_start.substr(0, name_start.size() - rest.size()));
    }
    std::optional<platform::KeyPress> press = platform::key_from_name(name);
    if (!press) {
        if (word == "code") {
            return "bad key code " + quoted(name) + " (expected code C S, each 0 to 255)";
        }
        return "unknown key name " + quoted(name);
    }
    event.press = *press;
    return no_more(rest);
}

struct EndName {
    EndHow how;
    std::string_view word;
};

// Searched by word in read_end_how and by value in end_how_name. The message in read_end_how
// spells these words out again, so a new row has to be added there too.
constexpr std::array<EndName, 6> END_NAMES{{
    {EndHow::script, "script"},
    {EndHow::game, "game"},
    {EndHow::window, "window"},
    {EndHow::signal, "signal"},
    {EndHow::frames, "frames"},
    {EndHow::input, "input"},
}};

// With no word after it, event.how keeps its default, EndHow::script, so "end" and "end script"
// read as the same event.
Problem read_end_how(std::string_view rest, Event& event) {
    if (rest.empty()) {
        return std::nullopt; // a bare end, as a script writes it
    }
    std::string_view word = take_word(rest);
    for (const EndName& name : END_NAMES) {
        if (name.word == word) {
            event.how = name.how;
            return no_more(rest);
        }
    }
    return "unknown end " + quoted(word) +
           " (expected script, game, window, signal, frames or input)";
}

Problem read_input_byte(std::string_view rest, Event& event) {
    std::string_view word = take_word(rest);
    unsigned value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
    // All three tests are needed, since from_chars stops without an error at the first character
    // that is no hex digit: "4g" would give 4 and "123" would give a value too large for a byte.
    // "1b" passes as 27.
    if (word.size() != 2 || error != std::errc{} || end != word.data() + word.size()) {
        return "bad input byte " + quoted(word) + " (expected two hex digits)";
    }
    event.byte = static_cast<std::uint8_t>(value);
    return no_more(rest);
}

Problem read_check(std::string_view rest, Event& event) {
    auto check = std::make_shared<Check>();
    // The check carries its own copy of the frame count, so read_event_line has to set event.frame
    // before it calls this.
    check->frame = event.frame;
    if (std::optional<CheckBodyError> error = parse_check_body(rest, *check)) {
        return "bad check: " + error->message;
    }
    event.check = std::move(check);
    return std::nullopt;
}

// Takes the line's first word and the rest apart: the count is read first, then the directive,
// which decides how what follows is parsed.
Problem read_event_line(std::string_view count, std::string_view rest, Event& event) {
    std::optional<std::uint64_t> frame = read_count(count);
    if (!frame) {
        return "bad frame count " + quoted(count);
    }
    event.frame = *frame;
    if (rest.empty()) {
        return std::string{"missing directive after the frame count"};
    }
    std::string_view word = take_word(rest);
    std::optional<EventKind> kind = event_directive(word);
    if (!kind) {
        // event_directive leaves clock out, so the word arrives here as unknown and gets a message
        // that tells what is wrong with the line.
        if (word == "clock") {
            return std::string{"a clock line takes no frame count"};
        }
        return "unknown directive " + quoted(word);
    }
    event.kind = *kind;
    switch (*kind) {
    case EventKind::key:
    case EventKind::ahead:
        return read_key_name(rest, event);
    case EventKind::input:
        return read_input_byte(rest, event);
    case EventKind::check:
        return read_check(rest, event);
    case EventKind::shot:
    case EventKind::state:
        if (rest.empty()) {
            return std::string{"missing path"};
        }
        // The path is the whole rest of the line, so it can hold blanks inside it. Those around it
        // were already trimmed off.
        event.path = std::string{rest};
        return std::nullopt;
    case EventKind::end:
        return read_end_how(rest, event);
    // event_directive does not return clock; the case is there so that the switch names each kind.
    case EventKind::clock:
        break;
    }
    return no_more(rest);
}

// Reads one line that is neither blank nor a comment.
Problem read_line(std::string_view text, Event& event) {
    std::string_view rest = text;
    std::string_view first = take_word(rest);
    if (first == "clock") {
        return read_clock_line(rest, event);
    }
    // front() needs a word that is not empty, which holds because the callers pass trimmed lines
    // that are not blank. A sign counts as the start of a number, so "-5 key a" is reported as a
    // bad frame count and not as an unknown directive.
    const char lead = first.front();
    if ((lead >= '0' && lead <= '9') || lead == '-' || lead == '+') {
        return read_event_line(first, rest, event);
    }
    if (event_directive(first)) {
        return "missing frame count before " + quoted(first);
    }
    if (first == RECORDING_MARK) {
        return "the " + std::string{RECORDING_MARK} + " line must be the file's first";
    }
    return "unknown directive " + quoted(first);
}

// Looks at the first word alone. A header with a bad or missing version is still a header, and
// read_version then says what is wrong with it.
bool is_header_line(std::string_view line) {
    std::string_view rest = trim(line);
    return take_word(rest) == RECORDING_MARK;
}

// The version a klot-recording line names; the problem when it is bad.
Problem read_version(std::string_view line, int& version) {
    std::string_view rest = trim(line);
    // Drops the mark itself; is_header_line has already matched it.
    take_word(rest);
    std::string_view word = take_word(rest);
    std::optional<std::uint64_t> number = read_count(word);
    if (!number || *number == 0) {
        return "bad recording version " + quoted(word) + " (expected a whole number from 1)";
    }
    // Compared in 64 bits, before the conversion to int below, so a huge number cannot wrap round
    // into an accepted version.
    if (*number > static_cast<std::uint64_t>(RECORDING_VERSION)) {
        return "recording format version " + std::string{word} +
               " is newer than this klot reads (version " + std::to_string(RECORDING_VERSION) +
               "); a later klot plays it";
    }
    version = static_cast<int>(*number);
    return no_more(rest);
}

} // namespace

std::string quoted(std::string_view text) {
    return '\'' + escaped(text) + '\'';
}

std::string escaped(std::string_view text, std::size_t most) {
    // The limit counts bytes of text, not of the result, where an escaped byte takes four
    // characters: a tab and two letters with a limit of 1 give "\x09...".
    const std::string_view kept = text.substr(0, most);
    std::string out;
    out.reserve(kept.size() + 3);
    for (char c : kept) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < ' ' || byte >= 127) {
            out += hex_byte(byte);
        } else {
            out += c;
        }
    }
    if (kept.size() < text.size()) {
        out += "...";
    }
    return out;
}

std::string_view end_how_name(EndHow how) {
    for (const EndName& name : END_NAMES) {
        if (name.how == how) {
            return name.word;
        }
    }
    return "script";
}

std::string recording_header_line() {
    return std::string{RECORDING_MARK} + " " + std::to_string(RECORDING_VERSION);
}

std::string recording_header() {
    // KLOT_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
    // The line starts with '#', so the readers skip it.
    return recording_header_line() + "\n# written by klot " KLOT_VERSION "\n";
}

std::optional<platform::TimeOfDay> parse_clock(std::string_view text) {
    // The fixed length and separators come first, so the substr calls below stay within the text.
    // "9:05:00.00" is refused for its 10 characters, and "24:00:00.00" for its hours.
    if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') {
        return std::nullopt;
    }
    auto hours = two_digits(text.substr(0, 2), 23);
    auto minutes = two_digits(text.substr(3, 2), 59);
    auto seconds = two_digits(text.substr(6, 2), 59);
    auto hundredths = two_digits(text.substr(9, 2), 99);
    if (!hours || !minutes || !seconds || !hundredths) {
        return std::nullopt;
    }
    return platform::TimeOfDay{*hours, *minutes, *seconds, *hundredths};
}

// Zero padding gives the 11 characters parse_clock insists on, as in "09:05:00.00"; with the
// closing NUL they fit the array.
std::string format_clock(const platform::TimeOfDay& time) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%02d:%02d:%02d.%02d", time.hours, time.minutes,
                  time.seconds, time.hundredths);
    return text.data();
}

std::string format_line(const Event& event) {
    // A clock line has no frame count, so it is written before the common start of the other lines
    // is built.
    if (event.kind == EventKind::clock) {
        return "clock " + format_clock(event.clock);
    }
    std::string line = std::to_string(event.frame) + " " + std::string{directive_word(event.kind)};
    switch (event.kind) {
    case EventKind::key:
    case EventKind::ahead:
        return line + " " + platform::name_of(event.press);
    case EventKind::input:
        // Cuts the "\x" off the four characters: byte 27 is written as "1b", the two digits
        // read_input_byte expects.
        return line + " " + hex_byte(event.byte).substr(2);
    case EventKind::check:
        return line + " " + (event.check ? format_check_body(*event.check) : "");
    case EventKind::shot:
    case EventKind::state:
        return line + " " + event.path;
    case EventKind::end:
        // EndHow::script is written as a bare end, which read_end_how turns back into the same
        // value: "300 end", but "300 end window".
        return event.how == EndHow::script ? line
                                           : line + " " + std::string{end_how_name(event.how)};
    case EventKind::clock:
        break;
    }
    return line;
}

// Writes the event, parses that line as a script of its own and writes the result again; the two
// lines must match. A path ending in a blank fails, for instance, because reading trims it. The
// event returned is the parsed one: its line is 1, and a clock's frame is 0, there being no line
// before it.
Event read_back(const Event& event) {
    const std::string line = format_line(event);
    auto parsed = parse_script(line, "");
    const auto* script = std::get_if<Script>(&parsed);
    std::string reason;
    std::optional<Event> again;
    if (script == nullptr) {
        reason = std::get<ScriptError>(parsed).message;
    } else if (script->events != 1) {
        reason = std::to_string(script->events) + " events instead of one";
    } else if (again = EventReader(*script).next(); format_line(*again) != line) {
        reason = "it reads as '" + format_line(*again) + "'";
    } else {
        return *again;
    }
    std::fprintf(stderr, "klot: fault: the recorded line '%s' does not read back: %s\n",
                 line.c_str(), reason.c_str());
    std::abort();
}

namespace {

// One line of a script's text, and what it holds.
struct TakenLine {
    std::string_view text; // trimmed of its line end
    bool whole;            // it had a line end
};

std::optional<TakenLine> take_line(files::LineReader& lines) {
    std::optional<files::LineReader::Line> line = lines.next();
    if (!line) {
        return std::nullopt;
    }
    std::string_view text = line->text;
    // Removes a single carriage return; a second one stays in the text and is refused by
    // check_bytes.
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1); // a line end written the DOS way
    }
    return TakenLine{text, line->whole};
}

// Reads the event of one line that is neither the header, a comment nor blank.
Problem read_event(std::string_view line, int line_number, std::uint64_t& previous_frame,
                   Event& event) {
    event.line = line_number;
    if (Problem problem = read_line(line, event)) {
        return problem;
    }
    // In "10 key a", "clock 12:00:00.00", "12 end" the clock event gets frame 10. The order test
    // is not needed for it, and previous_frame stays as it was.
    if (event.kind == EventKind::clock) {
        // Equal counts are allowed, so several events can share a frame. On a problem
        // previous_frame is left unchanged.
        event.frame = previous_frame; // in force from the line before it on
    } else if (event.frame < previous_frame) {
        return "frame count " + std::to_string(event.frame) +
               " is smaller than the previous one, " + std::to_string(previous_frame);
    }
    previous_frame = event.frame;
    return std::nullopt;
}

// Expects a trimmed line: with blanks in front, a comment or a blank line would be taken for an
// event.
bool holds_no_event(std::string_view line) {
    return line.empty() || line.front() == '#';
}

bool plays_from_keyboard(EventKind kind) {
    return kind == EventKind::key || kind == EventKind::ahead;
}

// An end line that says the input ran out counts too, so a session whose redirected input was
// empty from the start is still recognised.
bool plays_from_input(const Event& event) {
    return event.kind == EventKind::input ||
           (event.kind == EventKind::end && event.how == EndHow::input);
}

// Adds one event to the summary. script.events is still this event's index until the last line, so
// events + 1 is one past it: for clock, key, check, key, input, key the result is key_lines_end 4,
// as the last key follows an input.
void outline(Script& script, Event&& event) {
    // Once standard input was read, the keyboard's keys were queued but never read.
    script.plays_input = script.plays_input || plays_from_input(event);
    if (plays_from_keyboard(event.kind) && !script.plays_input) {
        script.key_lines_end = script.events + 1;
    }
    if (event.kind == EventKind::end && !script.end_line) {
        script.end_line = event;
    }
    if (event.kind == EventKind::shot || event.kind == EventKind::state) {
        script.outputs.push_back(event);
    }
    // The move comes last because end_line and outputs take copies of the event above.
    script.last_event = std::move(event);
    ++script.events;
}

} // namespace

namespace {

files::LineReader lines_of(const Script& script) {
    if (script.file) {
        return files::LineReader{script.file};
    }
    return files::LineReader{std::string_view{script.text}};
}

} // namespace

EventReader::EventReader(const Script& script)
    : file_name_(script.file_name), lines_(lines_of(script)) {}

std::optional<Event> EventReader::next() {
    // A failure is final: once set, further calls return nothing, and go_to does not clear it.
    while (!failure_) {
        const std::optional<TakenLine> taken = take_line(lines_);
        if (!taken) {
            // take_line returns nothing both at the end and when reading fails; only the reader's
            // failure() tells them apart. The line that could not be read was not counted yet,
            // hence the + 1.
            if (lines_.failure()) {
                failure_ = quoted(file_name_) + ": " + *lines_.failure() +
                           "; the run stops at line " + std::to_string(line_number_ + 1);
            }
            return std::nullopt;
        }
        ++line_number_;
        const std::string_view line = trim(taken->text);
        if ((line_number_ == 1 && is_header_line(taken->text)) || holds_no_event(line)) {
            continue;
        }
        // Made anew for each line, so no field of an earlier event is carried over.
        Event event;
        if (read_event(line, line_number_, previous_frame_, event)) {
            // It was checked whole before: its bytes were written to since.
            failure_ = quoted(file_name_) +
                       ": it was changed after it was read; the run stops at line " +
                       std::to_string(line_number_);
            return std::nullopt;
        }
        return event;
    }
    return std::nullopt;
}

bool holds_nothing_played(std::string_view text) {
    // Covers a header cut anywhere, such as "klot-rec", and an empty text, which is a prefix of
    // any string.
    if (recording_header().starts_with(text)) {
        return true; // the header, or a part of it
    }
    files::LineReader lines{text};
    for (int line_number = 1;; ++line_number) {
        const std::optional<TakenLine> taken = take_line(lines);
        if (!taken) {
            return true;
        }
        const std::string_view line = trim(taken->text);
        // A header counts here only if it is the first line and has its line end; an unfinished
        // one is left to the prefix test above.
        if (!holds_no_event(line) && !(line_number == 1 && taken->whole && is_header_line(line))) {
            return false;
        }
    }
}

std::vector<Event> events_of(const Script& script) {
    std::vector<Event> events;
    // The count was taken when the script was checked, so the vector need not grow while it is
    // filled.
    events.reserve(script.events);
    EventReader reader(script);
    while (auto event = reader.next()) {
        events.push_back(std::move(*event));
    }
    return events;
}

std::variant<Script, ScriptError> check_script(files::LineReader& lines,
                                               std::string_view file_name) {
    Script script;
    script.file_name = std::string{file_name};
    std::uint64_t previous_frame = 0;
    int line_number = 0;
    for (;;) {
        // Taken before the line is, so that text_end can be set back to where a cut line begins.
        const std::uint64_t line_start = lines.offset();
        std::optional<TakenLine> taken = take_line(lines);
        if (!taken) {
            script.text_end = lines.offset();
            break;
        }
        ++line_number;
        if (line_number == 1 && taken->text.starts_with(BYTE_ORDER_MARK)) {
            taken->text.remove_prefix(BYTE_ORDER_MARK.size()); // as some editors save UTF-8
            script.text_begin = BYTE_ORDER_MARK.size();
        }
        if (!taken->whole && script.version >= 2) {
            script.cut_line = line_number; // the writer never finished this line
            script.text_end = line_start;
            break;
        }
        if (Problem problem = check_bytes(taken->text)) {
            return ScriptError{line_number, *problem};
        }
        if (line_number == 1 && is_header_line(taken->text)) {
            if (Problem problem = read_version(taken->text, script.version)) {
                return ScriptError{line_number, *problem};
            }
            continue;
        }
        const std::string_view line = trim(taken->text);
        if (holds_no_event(line)) {
            continue;
        }
        Event event;
        if (Problem problem = read_event(line, line_number, previous_frame, event)) {
            return ScriptError{line_number, *problem};
        }
        outline(script, std::move(event));
    }
    return script;
}

std::variant<Script, ScriptError> parse_script(std::string text, std::string_view file_name) {
    // The reader looks at text's own bytes, so text must stay unchanged until check_script is
    // done.
    files::LineReader lines{std::string_view{text}};
    auto checked = check_script(lines, file_name);
    if (auto* script = std::get_if<Script>(&checked)) {
        // The end is cut first, because both offsets count from the start of the original text.
        // With a byte-order mark and text_end 20, the text is cut to 20 bytes, loses its first 3,
        // and text_end becomes 17 to match the bytes kept.
        text.resize(static_cast<std::size_t>(script->text_end));
        text.erase(0, static_cast<std::size_t>(script->text_begin));
        script->text = std::move(text);
        script->text_end -= script->text_begin;
        script->text_begin = 0;
    }
    return checked;
}

} // namespace klot::session
