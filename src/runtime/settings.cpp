/*
 * Moves the player's settings between INI text, a Settings value and the command line's options.
 * The SETTINGS table drives both directions: a row found by section and name reads a value in, and
 * walking the rows in order writes the file out. While parsing, next_line feeds the INI parser and
 * take_entry receives what it finds, both working on one Reading so that a refusal can name its
 * line. Loading gives the defaults for a refused text and moves the file aside; saving formats the
 * whole text and replaces the file in one step.
 */
#include "runtime/settings.h"

#include "session/net/server_messages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <ini.h>
#include <unistd.h>

#include "files/atomic_file.h"
#include "session/script.h"

namespace klot::runtime {

namespace {

using session::escaped;
using session::quoted;

// Broken files kept side by side at most; past this the file is reported and left in place.
constexpr int MAX_BROKEN_FILES = 1000;

// Reads a value into the settings; the refusal (what a good value looks like) when it is bad.
using Reader = std::optional<std::string> (*)(Settings& settings, std::string_view value);
using Writer = std::string (*)(const Settings& settings);

// One row of the table. What write produces has to be accepted by read, or a file just saved would
// count as broken on the next start. The comment is printed above the entry in the file, so it
// must stay on one line.
struct SettingEntry {
    std::string_view section;
    std::string_view name;
    std::string_view comment;
    Reader read;
    Writer write;
};

std::string lower(std::string_view text) {
    std::string out{text};
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values, which a plain char may hold for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Case does not matter here: "Yes" becomes "yes" and gives true. Other words, an empty value and
// digits such as "1" give nullopt, which the callers turn into a refusal.
std::optional<bool> read_switch(std::string_view value) {
    const std::string word = lower(value);
    if (word == "true" || word == "yes" || word == "on") {
        return true;
    }
    if (word == "false" || word == "no" || word == "off") {
        return false;
    }
    return std::nullopt;
}

// A side's keys, up then down: "w,s".
std::optional<std::string> read_side(Settings& settings, std::string_view value, bool left) {
    auto pair = session::parse_key_pair(value);
    if (const auto* message = std::get_if<std::string>(&pair)) {
        return "two key names, up and down (" + *message + ")";
    }
    settings.keys.set_side(left, std::get<std::array<session::ChosenKey, 2>>(pair));
    return std::nullopt;
}

std::string write_side(const Settings& settings, bool left) {
    // The four keys lie as left up, left down, right up, right down, so the right side starts at
    // index 2 and writes keys[2] and keys[3].
    const std::size_t up = left ? 0 : 2;
    return std::string{settings.keys.keys[up].name} + "," +
           std::string{settings.keys.keys[up + 1].name};
}

// One of two words, for a switch between two sides.
std::optional<std::string> read_side_word(bool& right, std::string_view value) {
    // The words are compared exactly, so "Left" is refused, unlike the switches. The target is
    // left untouched on a refusal.
    if (value != "left" && value != "right") {
        return "left or right";
    }
    right = value == "right";
    return std::nullopt;
}

// Both read_way and write_way search this list, so a new way to play needs one entry here to be
// read and written.
constexpr std::array<std::pair<std::string_view, session::WayToPlay>, 3> WAY_NAMES{{
    {"two-players", session::WayToPlay::two_players},
    {"computer", session::WayToPlay::computer},
    {"online", session::WayToPlay::online},
}};

std::optional<std::string> read_way(Settings& s, std::string_view value) {
    for (const auto& [name, way] : WAY_NAMES) {
        if (name == value) {
            s.start.way = way;
            return std::nullopt;
        }
    }
    return "two-players, computer or online";
}

std::string write_way(const Settings& s) {
    for (const auto& [name, way] : WAY_NAMES) {
        if (way == s.start.way) {
            return std::string{name};
        }
    }
    // Reached only for a way that has no entry in WAY_NAMES. The empty value written for it would
    // be refused by read_way.
    return {};
}

std::optional<std::string> read_level(Settings& s, std::string_view value) {
    // A level is exactly one character, so "3" gives '3' - '0' = 3, while "03" and "3 " are
    // refused by their length. This holds only as long as the highest level is a single digit.
    const bool one_digit = value.size() == 1 && value[0] >= '0' + session::MIN_COMPUTER_LEVEL &&
                           value[0] <= '0' + session::MAX_COMPUTER_LEVEL;
    if (!one_digit) {
        return "a level from " + std::to_string(session::MIN_COMPUTER_LEVEL) + " to " +
               std::to_string(session::MAX_COMPUTER_LEVEL);
    }
    s.start.computer_level = value[0] - '0';
    return std::nullopt;
}

std::optional<std::string> read_address(Settings& s, std::string_view value) {
    // Only the length and the characters are checked, not whether a host and port can be found in
    // the text. An empty value passes, which is what is written before an address has been typed.
    if (value.size() > session::ADDRESS_LIMIT ||
        !std::all_of(value.begin(), value.end(), session::address_character)) {
        return "a host's name or address and its port, such as 192.168.1.5:27315";
    }
    s.start.join_address = value;
    return std::nullopt;
}

std::optional<std::string> read_server(Settings& s, std::string_view value) {
    std::string host;
    std::uint16_t port = 0;
    // The length and characters are tested first, so read_server_address sees only text that
    // passed them. The host and port it finds are dropped: the setting keeps the text as typed,
    // and merge_settings_under splits it again.
    const bool named = value.size() <= session::ADDRESS_LIMIT &&
                       std::all_of(value.begin(), value.end(), session::address_character) &&
                       read_server_address(value, host, port);
    if (!value.empty() && !named) {
        return "a match server's name or address, with ':' and a port if it is not 27316";
    }
    s.server = value;
    return std::nullopt;
}

// The rows' order is the order of the written file. Rows are found by section and name together,
// so the same name may stand in two sections, but a pair may appear only once: the search stops at
// the first match.
constexpr std::array SETTINGS{
    SettingEntry{"window", "scale",
                 "each pixel N times wider and higher, 1 to 16; 0 fits the desktop",
                 [](Settings& s, std::string_view value) -> std::optional<std::string> {
                     int scale = 0;
                     const char* end = value.data() + value.size();
                     auto [stop, failure] = std::from_chars(value.data(), end, scale);
                     // from_chars stops at the first character that is no digit, so "2x" reads 2
                     // but leaves stop short of end and is refused. A minus sign is accepted for
                     // an int, hence the test for a negative scale.
                     if (value.empty() || failure != std::errc{} || stop != end || scale < 0 ||
                         scale > MAX_SCALE) {
                         return "a whole number from 0 to " + std::to_string(MAX_SCALE);
                     }
                     s.scale = scale;
                     return std::nullopt;
                 },
                 [](const Settings& s) { return std::to_string(s.scale); }},
    SettingEntry{"window", "fullscreen", "true or false",
                 [](Settings& s, std::string_view value) -> std::optional<std::string> {
                     const std::optional<bool> on = read_switch(value);
                     if (!on) {
                         return "true or false";
                     }
                     s.fullscreen = *on;
                     return std::nullopt;
                 },
                 [](const Settings& s) { return std::string{s.fullscreen ? "true" : "false"}; }},
    SettingEntry{
        "keys", "reading", "how the window finds the paddle keys: character or position",
        [](Settings& s, std::string_view value) -> std::optional<std::string> {
            const auto reading = session::parse_key_reading(value);
            if (!reading) {
                return "character or position";
            }
            s.keys.reading = *reading;
            return std::nullopt;
        },
        [](const Settings& s) { return std::string{session::key_reading_name(s.keys.reading)}; }},
    SettingEntry{"keys", "left", "the left paddle's up and down keys, such as w,s (klot --help)",
                 [](Settings& s, std::string_view value) { return read_side(s, value, true); },
                 [](const Settings& s) { return write_side(s, true); }},
    SettingEntry{"keys", "right", "the right paddle's up and down keys",
                 [](Settings& s, std::string_view value) { return read_side(s, value, false); },
                 [](const Settings& s) { return write_side(s, false); }},
    SettingEntry{"recordings", "keep",
                 "keep every match played in a window in the recordings folder: true or false",
                 [](Settings& s, std::string_view value) -> std::optional<std::string> {
                     const std::optional<bool> on = read_switch(value);
                     if (!on) {
                         return "true or false";
                     }
                     s.keep_matches = *on;
                     return std::nullopt;
                 },
                 [](const Settings& s) { return std::string{s.keep_matches ? "true" : "false"}; }},
    SettingEntry{"start", "play", "the way to play offered first: two-players, computer or online",
                 read_way, write_way},
    SettingEntry{
        "start", "computer", "the paddle the computer plays: left or right",
        [](Settings& s, std::string_view value) -> std::optional<std::string> {
            // The file names the paddle the computer plays, while the setting is true for left, so
            // the answer is turned round: "left" leaves right false and computer_left becomes
            // true.
            bool right = false;
            if (auto refused = read_side_word(right, value)) {
                return refused;
            }
            s.start.computer_left = !right;
            return std::nullopt;
        },
        [](const Settings& s) { return std::string{s.start.computer_left ? "left" : "right"}; }},
    SettingEntry{"start", "level", "how well the computer plays, 1 to 5", read_level,
                 [](const Settings& s) { return std::to_string(s.start.computer_level); }},
    SettingEntry{"start", "address", "the host's address last typed to join a match", read_address,
                 [](const Settings& s) { return s.start.join_address; }},
    SettingEntry{"network", "server",
                 "the match server --host and --join CODE go through, HOST[:PORT]; empty: none",
                 read_server, [](const Settings& s) { return s.server; }},
    SettingEntry{"start", "port", "the port a match hosted here listens on; 0 takes any free one",
                 [](Settings& s, std::string_view value) -> std::optional<std::string> {
                     unsigned port = 0;
                     const char* end = value.data() + value.size();
                     auto [stop, failure] = std::from_chars(value.data(), end, port);
                     // The number is read into an unsigned wider than a port, so 70000 is read
                     // whole and fails the range test instead of being cut down by the cast below.
                     // A minus sign is no number for an unsigned.
                     if (value.empty() || failure != std::errc{} || stop != end || port > 65535) {
                         return "a port from 0 to 65535";
                     }
                     s.host_port = static_cast<std::uint16_t>(port);
                     return std::nullopt;
                 },
                 [](const Settings& s) { return std::to_string(s.host_port); }},
    SettingEntry{
        "pads", "first", "the paddle the first pad plays: left or right",
        [](Settings& s, std::string_view value) {
            // The first pad on the right is what swapped means, so "right" maps to true directly,
            // without the inversion the computer's side needs.
            return read_side_word(s.start.pads_swapped, value);
        },
        [](const Settings& s) { return std::string{s.start.pads_swapped ? "right" : "left"}; }},
};

// Hands the parser one line at a time, counting them, so that a refusal names its line.
struct TextLines {
    // The text not yet handed out; a view, so the text given to parse_settings must outlive the
    // parse.
    std::string_view rest;
    // The number of the line handed out last: 0 before the first, then 1. While take_entry runs,
    // it is the line of the entry it was given.
    int line = 0;
    bool overlong = false;
};

// Stands in for fgets: it copies one line with its newline and a closing NUL, and returns null at
// the end. "a\nb" is given out as "a\n" and then as "b".
char* next_line(char* out, int size, void* stream) {
    auto& lines = *static_cast<TextLines*>(stream);
    if (lines.rest.empty() || lines.overlong) {
        return nullptr;
    }
    const std::size_t newline = lines.rest.find('\n');
    const std::size_t length = newline == std::string_view::npos ? lines.rest.size() : newline + 1;
    ++lines.line;
    // One byte is needed for the NUL: with a size of 8, a line of seven bytes fits, its newline
    // included, and one of eight does not.
    if (length + 1 > static_cast<std::size_t>(size)) {
        lines.overlong = true; // the parser would read its tail as a line of its own
        return nullptr;
    }
    std::memcpy(out, lines.rest.data(), length);
    out[length] = '\0';
    lines.rest.remove_prefix(length);
    return out;
}

// What one parse gathers. The parser passes its lines member to next_line and the whole to
// take_entry, which is how the two agree on the line number.
struct Reading {
    TextLines lines;
    Settings settings;
    std::vector<const SettingEntry*> seen;
    int problem_line = 0;
    std::string problem;
};

std::optional<std::string> refusal(Reading& reading, std::string_view section,
                                   std::string_view name, std::string_view value) {
    const auto entry = std::find_if(SETTINGS.begin(), SETTINGS.end(), [&](const SettingEntry& e) {
        return e.section == section && e.name == name;
    });
    if (entry == SETTINGS.end()) {
        // Whether the section exists is looked up separately, so that a mistyped name and a
        // mistyped section get different messages.
        const bool known_section = std::any_of(SETTINGS.begin(), SETTINGS.end(),
                                               [&](const auto& e) { return e.section == section; });
        return known_section ? "unknown setting " + quoted(name) + " in [" + escaped(section) + "]"
                             : "unknown section [" + escaped(section) + "]";
    }
    // Rows are compared by address, which identifies them because SETTINGS is a single table that
    // outlives the parse. A repeated entry is refused rather than letting the later value win.
    if (std::find(reading.seen.begin(), reading.seen.end(), &*entry) != reading.seen.end()) {
        return quoted(name) + " is given twice";
    }
    reading.seen.push_back(&*entry);
    if (auto expected = entry->read(reading.settings, value)) {
        return quoted(name) + " takes " + *expected + ", not " + quoted(value);
    }
    return std::nullopt;
}

// The parser's callback, where 0 means refused and 1 accepted. The parser may go on after a
// refusal, so only the first problem and its line are kept; what later lines still store is
// discarded with the rest of the settings.
int take_entry(void* user, const char* section, const char* name, const char* value) {
    auto& reading = *static_cast<Reading*>(user);
    auto problem = refusal(reading, section, name, value);
    if (problem && reading.problem.empty()) {
        reading.problem = *problem;
        reading.problem_line = reading.lines.line;
    }
    return problem ? 0 : 1;
}

constexpr std::size_t MAX_SETTINGS_BYTES = 65536;

std::string line_problem(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

} // namespace

SettingsRead parse_settings(std::string_view text) {
    Reading reading;
    reading.lines.rest = text;
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const auto line = 1 + std::count(text.begin(), text.begin() + nul, '\n');
        return {{}, line_problem(static_cast<int>(line), "holds a NUL byte")};
    }
    const int failed_line = ini_parse_stream(next_line, &reading.lines, take_entry, &reading);
    // This must come before the parser's own result: next_line ended the input as if the text were
    // over, so the parser may well report success for the part it saw.
    if (reading.lines.overlong) {
        // The parser's buffer holds the line, its newline and a NUL.
        return {{},
                line_problem(reading.lines.line,
                             "longer than " + std::to_string(INI_MAX_LINE - 2) + " characters")};
    }
    if (failed_line == 0) {
        // Clashing keys can only be judged once the text is read to its end. The two sides may
        // come in either order, and a side left out keeps its default keys, which the other may
        // repeat.
        if (auto twice = session::duplicate_in(reading.settings.keys)) {
            return {{}, "[keys]: " + *twice};
        }
        return {reading.settings, ""};
    }
    if (!reading.problem.empty() && reading.problem_line == failed_line) {
        return {{}, line_problem(failed_line, reading.problem)};
    }
    // A negative result is no line number: the parser itself could not do its work.
    if (failed_line < 0) {
        return {{}, "cannot be read"};
    }
    return {{}, line_problem(failed_line, "neither 'name = value' nor a [section]")};
}

std::string format_settings(const Settings& settings) {
    std::string text = "# klot's settings, written as the player chooses. Edit freely while it\n"
                       "# does not run; a broken file is put aside as settings.ini.broken\n"
                       "# (settings.ini.broken.1, .2 and on when that name is taken).\n";
    std::string_view section;
    for (const SettingEntry& entry : SETTINGS) {
        // A heading is written whenever the section differs from the row before. As the [network]
        // row stands between rows of [start], that heading appears twice; reading accepts this,
        // because entries are looked up one by one.
        if (entry.section != section) {
            section = entry.section;
            text += "\n[" + std::string{section} + "]\n";
        }
        text += "# " + std::string{entry.comment} + "\n";
        text += std::string{entry.name} + " = " + entry.write(settings) + "\n";
    }
    return text;
}

namespace {

// The file's text, or why it cannot be read; nullopt with no text when it does not exist.
std::optional<std::string> read_text(const std::filesystem::path& path, std::string& problem) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // A missing file is the one failure that is no problem: load_settings recognises it by
        // nullopt together with an empty problem.
        if (errno != ENOENT) {
            problem = std::string{"cannot be read: "} + std::strerror(errno);
        }
        return std::nullopt;
    }
    std::string text;
    std::array<char, 4096> buffer{};
    // A settings file is small; a device that never ends stops being read here.
    while (text.size() <= MAX_SETTINGS_BYTES) {
        // The loop runs once more at exactly the limit, which tells a file of 65536 bytes (this
        // read gives 0, accepted) from one of 65537 (it gives one more byte, refused).
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got == 0) {
            break;
        }
        text.append(buffer.data(), got);
    }
    // The text read so far is returned even when a problem is set, so the caller has to look at
    // the problem before using it.
    if (std::ferror(file) != 0) {
        problem = std::string{"cannot be read: "} + std::strerror(errno);
    } else if (text.size() > MAX_SETTINGS_BYTES) {
        problem = "larger than " + std::to_string(MAX_SETTINGS_BYTES) + " bytes";
    }
    std::fclose(file);
    return text;
}

// The n-th name a broken file may be kept as: path.broken, then path.broken.1, .2, ...
std::filesystem::path aside_name(const std::filesystem::path& path, int n) {
    std::string name = path.string() + ".broken";
    if (n > 0) {
        name += '.';
        name += std::to_string(n);
    }
    return name;
}

// Renames the broken file to the first of its aside names not taken, so that a file kept
// before is never replaced; the name it got, or nothing (and why) when it could not move.
std::optional<std::filesystem::path> put_aside(const std::filesystem::path& path,
                                               std::string& failure) {
    for (int n = 0; n < MAX_BROKEN_FILES; ++n) {
        const std::filesystem::path aside = aside_name(path, n);
        // A link is refused when the name exists, where a rename would replace it.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            ::unlink(path.c_str());
            return aside;
        }
        if (errno == EEXIST) {
            continue;
        }
        // A folder, or a file system without hard links: a rename to a name not there.
        std::error_code taken;
        // symlink_status does not follow links, so a link pointing nowhere still counts as a taken
        // name. A name whose status cannot be found out is passed over too, since only not_found
        // allows the rename.
        if (std::filesystem::symlink_status(aside, taken).type() !=
            std::filesystem::file_type::not_found) {
            continue;
        }
        std::error_code moved;
        std::filesystem::rename(path, aside, moved);
        // A failed rename ends the search: the name was free, so the next number is not tried.
        if (moved) {
            failure = moved.message();
            return std::nullopt;
        }
        return aside;
    }
    failure = std::to_string(MAX_BROKEN_FILES) + " broken files are kept already";
    return std::nullopt;
}

} // namespace

SettingsLoad load_settings(const std::filesystem::path& path) {
    SettingsRead read;
    const std::optional<std::string> text = read_text(path, read.problem);
    if (!text && read.problem.empty()) {
        return {}; // no file yet
    }
    // The text is parsed only if it was read in full; either way a problem ends up in the same
    // field, and the file is put aside for both.
    if (read.problem.empty()) {
        read = parse_settings(*text);
    }
    if (read.problem.empty()) {
        return {read.settings, ""};
    }
    std::string report =
        "klot: settings file '" + path.string() + "': " + read.problem + "; using the defaults";
    std::string failure;
    const std::optional<std::filesystem::path> aside = put_aside(path, failure);
    report += aside ? ", the file kept as '" + aside->string() + "'"
                    : " (cannot put it aside: " + failure + ")";
    // The defaults are returned even if the file could not be moved; the report then says why it
    // is still in place.
    return {{}, report};
}

std::optional<std::string> save_settings(const std::filesystem::path& path,
                                         const Settings& settings) {
    std::error_code failure;
    // A folder that is already there is no failure here, so this runs on each save.
    std::filesystem::create_directories(path.parent_path(), failure);
    if (failure) {
        return failure.message();
    }
    return files::write_file_atomically(path.string(), format_settings(settings));
}

void merge_settings_under(Options& options, const Settings& settings) {
    // A scale of 0 in the options means the command line left it open. If the settings hold 0 as
    // well, it stays 0 and the window fits the desktop.
    if (options.scale == 0) {
        options.scale = settings.scale;
    }
    // Either flag counts as a choice: with windowed set, a saved fullscreen = true must not
    // override it.
    if (!options.fullscreen && !options.windowed) {
        options.fullscreen = settings.fullscreen;
    }
    if (!options.keys_given) {
        options.keys = settings.keys;
    }
    options.pads_swapped = settings.start.pads_swapped;
    if (options.server_host.empty() && !settings.server.empty()) {
        // The default port goes in before the address is read. In the other order it would
        // overwrite a port that the address names.
        options.server_port = session::net::DEFAULT_SERVER_PORT;
        read_server_address(settings.server, options.server_host, options.server_port);
    }
}

// The settings come in by value, so the caller's own stay as they are. A layout field without a
// value keeps the setting it would have replaced.
Settings with_layout(Settings settings, const session::WindowLayout& layout) {
    settings.scale = layout.scale.value_or(settings.scale);
    settings.fullscreen = layout.fullscreen.value_or(settings.fullscreen);
    return settings;
}

} // namespace klot::runtime
