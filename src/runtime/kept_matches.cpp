/*
 * Keeps recordings of matches in a folder where the file name alone gives their order.
 * open_kept_recording() takes a free name made from the start time, and prune_kept_matches()
 * removes what lies beyond the newest ones. kept_matches() reads each file's first and last bytes
 * into a KeptMatch, which list_line() turns into text. No state is held between calls, as the
 * folder is read afresh each time. key_of() and name_of() are two sides of one name format and
 * have to change together.
 */
#include "runtime/kept_matches.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include "session/computer_player.h"

namespace klot::runtime {

namespace {

constexpr std::string_view NAME_PREFIX = "klot-";
constexpr std::string_view NAME_SUFFIX = ".rec";
constexpr std::size_t STAMP_LENGTH = 17; // 2027-01-04-104232
// The header's notes sit in the first bytes; the last check line within the last ones.
constexpr long HEAD_BYTES = 4096;
constexpr long TAIL_BYTES = 65536;
// Another run may take the same name at the same moment: a few more are tried.
constexpr int NAME_TRIES = 100;

// Where a file stands among the kept ones: its start time, then its number within that second.
struct NameKey {
    // Fixed width with the year first, so comparing it as text compares it as time.
    std::string stamp;
    int number = 1;
    // Left out of the comparison, so a recording and its own side file rank as equal.
    bool partial = false;
    friend bool operator<(const NameKey& a, const NameKey& b) {
        return std::tie(a.stamp, a.number) < std::tie(b.stamp, b.number);
    }
};

bool all_digits(std::string_view text) {
    // Empty text is refused, which means std::stoi in key_of() gets at least one digit.
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool stamp_shaped(std::string_view stamp) {
    if (stamp.size() != STAMP_LENGTH) {
        return false;
    }
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        // These are the dashes of 2027-01-04-104232. Only the shape is checked, so a month of 99
        // passes too.
        const bool dash = i == 4 || i == 7 || i == 10;
        if (dash ? stamp[i] != '-' : std::isdigit(static_cast<unsigned char>(stamp[i])) == 0) {
            return false;
        }
    }
    return true;
}

// The key of a name klot gives a kept match; nothing for any other file, which stays alone.
std::optional<NameKey> key_of(std::string_view name) {
    NameKey key;
    // The side file's suffix follows ".rec", so it has to come off before NAME_SUFFIX can be
    // matched.
    if (name.ends_with(files::SIDE_FILE_SUFFIX)) {
        key.partial = true;
        name.remove_suffix(files::SIDE_FILE_SUFFIX.size());
    }
    if (!name.starts_with(NAME_PREFIX) || !name.ends_with(NAME_SUFFIX)) {
        return std::nullopt;
    }
    name.remove_prefix(NAME_PREFIX.size());
    name.remove_suffix(NAME_SUFFIX.size());
    // A name too short gives a shorter stamp here, which stamp_shaped() refuses by its length.
    key.stamp = std::string{name.substr(0, STAMP_LENGTH)};
    if (!stamp_shaped(key.stamp)) {
        return std::nullopt;
    }
    const std::string_view rest = name.substr(key.stamp.size());
    if (!rest.empty()) {
        // A dash and at most five digits: "-2" gives 2, a lone "-" is refused, and 99999 at the
        // most stays within an int.
        if (rest.front() != '-' || !all_digits(rest.substr(1)) || rest.size() > 6) {
            return std::nullopt;
        }
        key.number = std::stoi(std::string{rest.substr(1)});
    }
    return key;
}

std::string name_of(const std::string& stamp, int number) {
    std::string name{NAME_PREFIX};
    name += stamp;
    // Number 1 is left unwritten, and key_of() reads a name without a number as 1.
    if (number > 1) {
        name += '-';
        name += std::to_string(number);
    }
    name += NAME_SUFFIX;
    return name;
}

std::tm local_time(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

std::string formatted(const std::tm& time, const char* format) {
    // The two formats in use need 17 and 19 characters and the closing null. A longer one needs a
    // larger buffer, as strftime leaves the contents undefined when the text does not fit.
    char text[32];
    std::strftime(text, sizeof text, format, &time);
    return text;
}

// The kept files of the folder, newest first.
std::vector<std::pair<NameKey, std::filesystem::path>>
kept_files(const std::filesystem::path& folder) {
    std::vector<std::pair<NameKey, std::filesystem::path>> files;
    std::error_code failure;
    // With the error code given, a folder that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
        std::error_code type_failure;
        if (!entry.is_regular_file(type_failure)) {
            continue;
        }
        if (auto key = key_of(entry.path().filename().string())) {
            files.emplace_back(std::move(*key), entry.path());
        }
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return b.first < a.first; });
    return files;
}

// Up to count bytes of the file from offset (from its end when negative).
std::string file_part(const std::filesystem::path& path, long offset, long count) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return text;
    }
    if (offset < 0 && std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        // A file shorter than the part asked for is read from its start: size 1000 with offset
        // -65536 gives max(0, -64536), which is 0.
        std::fseek(file, std::max(0L, size + offset), SEEK_SET);
    }
    text.resize(static_cast<std::size_t>(count));
    // Cuts the text down to the bytes really read.
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    return text;
}

// The lines are views into the text, so the caller has to keep it alive while using them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Without a line end, find() gives npos and the minimum makes it the end of the text, so
        // an unfinished last line is returned as well.
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// A note's text, with what a list cannot show left out.
std::string shown(std::string_view text) {
    std::string out;
    // The cut to 60 comes before the filter, so leaving bytes out makes the result shorter still.
    for (const char c : text.substr(0, 60)) {
        if (c >= ' ' && c <= '~') {
            out += c;
        }
    }
    return out;
}

// The value of name=VALUE in a check line.
std::string field_value(std::string_view line, std::string_view name) {
    // The leading blank keeps a name from matching the end of a longer one, as "score" would in
    // "left_score".
    std::string wanted(1, ' ');
    wanted += name;
    wanted += '=';
    const std::size_t at = line.find(wanted);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = line.substr(at + wanted.size());
    return std::string{rest.substr(0, rest.find(' '))};
}

// A score as the game keeps it: a whole number of at most five digits.
bool score_shaped(std::string_view text) {
    constexpr std::size_t MOST_SCORE_DIGITS = 5;
    return all_digits(text) && text.size() <= MOST_SCORE_DIGITS;
}

// "L:R" from the last whole check line of the text that holds a score.
std::string last_score(std::string_view tail) {
    std::vector<std::string_view> lines = lines_of(tail);
    if (!tail.empty() && tail.back() != '\n' && !lines.empty()) {
        lines.pop_back(); // cut short while it was written
    }
    // Goes backwards, so the first line that fits holds the latest score. "120 check left_score=3
    // right_score=5" gives "3:5"; a check line without both scores is passed over for an earlier
    // one.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const std::size_t space = line->find(' ');
        if (space == std::string_view::npos || !all_digits(line->substr(0, space)) ||
            !line->substr(space).starts_with(" check ")) {
            continue;
        }
        std::string score = field_value(*line, "left_score");
        const std::string right = field_value(*line, "right_score");
        if (score_shaped(score) && score_shaped(right)) {
            score += ':';
            score += right;
            return score;
        }
    }
    return {};
}

} // namespace

std::variant<KeptRecording, std::string> open_kept_recording(const std::filesystem::path& folder,
                                                             const std::string& way_of_play,
                                                             std::time_t now) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // A folder that is already there is no error.
    if (made) {
        return "cannot make '" + folder.string() + "': " + made.message();
    }
    const std::tm local = local_time(now);
    const std::string stamp = formatted(local, "%Y-%m-%d-%H%M%S");
    std::string failure;
    for (int number = 1; number <= NAME_TRIES; ++number) {
        const std::filesystem::path path = folder / name_of(stamp, number);
        std::error_code exists;
        // The side file's name has to be free too, or a new match could share its name with a
        // partial recording still in the folder.
        if (std::filesystem::exists(path, exists) ||
            std::filesystem::exists(path.string() + std::string{files::SIDE_FILE_SUFFIX}, exists)) {
            continue;
        }
        // When opening fails, the next number is tried, and failure keeps the reason for the end
        // of the loop.
        std::shared_ptr<files::GrowingFile> file = files::GrowingFile::open(path.string(), failure);
        if (file) {
            return KeptRecording{std::move(file),
                                 path,
                                 {std::string{PLAYED_NOTE} + formatted(local, "%Y-%m-%d %H:%M:%S"),
                                  std::string{WAY_NOTE} + way_of_play}};
        }
    }
    // If every name was taken, open() was never called and failure is still empty.
    return failure.empty() ? "no free name in '" + folder.string() + "'" : failure;
}

void prune_kept_matches(const std::filesystem::path& folder, std::size_t keep) {
    const auto files = kept_files(folder);
    // The list is newest first, so with 23 files and keep at 20 the three oldest go. Side files
    // take up places in that count as well.
    for (std::size_t i = keep; i < files.size(); ++i) {
        const std::filesystem::path& path = files[i].second;
        if (files[i].first.partial && files::side_file_in_use(path.string())) {
            continue; // a match still under way
        }
        std::error_code removed;
        // A failed removal is ignored; the file stays and is met again at the next pruning.
        std::filesystem::remove(path, removed);
    }
}

std::vector<KeptMatch> kept_matches(const std::filesystem::path& folder) {
    std::vector<KeptMatch> matches;
    for (const auto& [key, path] : kept_files(folder)) {
        matches.push_back(read_kept_match(path));
    }
    return matches;
}

KeptMatch read_kept_match(const std::filesystem::path& path) {
    KeptMatch match;
    match.path = path;
    match.cut_short = path.string().ends_with(files::SIDE_FILE_SUFFIX);
    // Held in a variable because the lines below are views into it.
    const std::string head = file_part(path, 0, HEAD_BYTES);
    for (const std::string_view line : lines_of(head)) {
        if (!line.starts_with("# ")) {
            continue;
        }
        const std::string_view note = line.substr(2);
        // The first note of each kind counts; later lines with the same prefix change nothing.
        if (note.starts_with(PLAYED_NOTE) && match.played.empty()) {
            match.played = shown(note.substr(PLAYED_NOTE.size()));
        } else if (note.starts_with(WAY_NOTE) && match.way_of_play.empty()) {
            match.way_of_play = shown(note.substr(WAY_NOTE.size()));
        }
    }
    // Reading only the tail keeps long recordings cheap to list, but a score further back than
    // TAIL_BYTES is not found and the score stays empty.
    match.score = last_score(file_part(path, -TAIL_BYTES, TAIL_BYTES));
    return match;
}

std::string list_line(const KeptMatch& match) {
    // Drops the seconds by keeping 16 characters; a shorter or empty time is left as it is.
    std::string line = match.played.substr(0, std::string_view{"2027-01-04 10:42"}.size());
    line += "  " + match.way_of_play;
    if (!match.score.empty()) {
        line += "  " + match.score;
    }
    if (match.cut_short) {
        line += "  (cut short)";
    }
    return line;
}

std::string way_of_play(const Options& options) {
    // The network role is looked at first, so a networked match is described as such even if a
    // computer side is set.
    switch (options.net_role) {
    case NetRole::host:
        return "networked, hosting";
    case NetRole::join:
        return "networked, joined";
    case NetRole::none:
        break;
    }
    if (!options.computer) {
        return "two players here";
    }
    const std::string level =
        "level " + std::to_string(options.computer_level.value_or(session::DEFAULT_COMPUTER_LEVEL));
    // The side is known to be set here, since the empty case returned above. These texts are read
    // back through shown(), which cuts at 60 characters, so a longer wording would lose its level
    // in the list.
    switch (*options.computer) {
    case ComputerSide::left:
        return "against the computer on the left, " + level;
    case ComputerSide::right:
        return "against the computer on the right, " + level;
    case ComputerSide::both:
        break;
    }
    return "the computer against itself, " + level;
}

} // namespace klot::runtime
