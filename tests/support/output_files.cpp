/*
 * Judges the files a run leaves and picks values out of them for tests to compare. check_file
 * settles first whether the file exists, then hands it to the reader for its format; an empty
 * string means it passed. JSON goes through a small recursive reader whose methods share one
 * position that only moves forward, while PNG files and recordings go through the program's own
 * loaders.
 */
#include "support/output_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <variant>

#include "files/png_file.h"
#include "session/script.h"
#include "support/run_program.h"

namespace klot::testing {

namespace {

// A strict reader of JSON that only says whether the text is well formed.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    bool whole() {
        if (!value()) {
            return false;
        }
        blanks();
        return at_ == text_.size();
    }

  private:
    void blanks() {
        while (at_ < text_.size() && std::string_view{" \t\r\n"}.find(text_[at_]) != text_.npos) {
            ++at_;
        }
    }
    // Skips blanks even when c does not follow; the position passes c itself only on a match.
    bool take(char c) {
        blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Does not look at what follows the word: in "nullx" the x is left for the caller, whose next
    // check fails on it.
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) {
            return false;
        }
        at_ += w.size();
        return true;
    }
    bool digits() {
        const std::size_t start = at_;
        // The cast is needed because isdigit is undefined for a negative char.
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
        return at_ > start;
    }
    bool number() {
        if (at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        if (!digits()) {
            return false;
        }
        // The comma steps over the point before digits are asked for, so "1.5" passes and "1."
        // fails.
        if (at_ < text_.size() && text_[at_] == '.' && (++at_, !digits())) {
            return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            return digits();
        }
        return true;
    }
    bool string() {
        if (!take('"')) {
            return false;
        }
        while (at_ < text_.size() && text_[at_] != '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string.
            at_ += text_[at_] == '\\' ? 2 : 1;
        }
        // Steps over the closing quote; false when the text ran out before one came.
        return at_++ < text_.size();
    }
    // Items separated by commas up to the closing bracket.
    template <typename Item> bool sequence(char close, Item item) {
        if (take(close)) {
            return true;
        }
        // Each comma demands another item, so "[1,]" fails although "[]" passed above.
        do {
            if (!item()) {
                return false;
            }
        } while (take(','));
        return take(close);
    }
    bool value() {
        blanks();
        if (take('{')) {
            return sequence('}', [this] { return string() && take(':') && value(); });
        }
        if (take('[')) {
            return sequence(']', [this] { return value(); });
        }
        if (at_ < text_.size() && text_[at_] == '"') {
            return string();
        }
        // A word that does not match leaves the position alone, so the next can be tried; number
        // may move before failing and therefore comes last.
        return word("null") || word("true") || word("false") || number();
    }

    std::string_view text_;
    // Can pass the end after an unclosed string. A failure must therefore end the reading, since
    // substr in word throws beyond the size.
    std::size_t at_ = 0;
};

} // namespace

bool is_whole_json(const std::string& text) {
    return JsonReader{text}.whole();
}

std::string check_file(const std::string& path, FileCheck check) {
    const bool exists = file_exists(path);
    if (check == FileCheck::absent) {
        return exists ? path + " exists" : "";
    }
    if (!exists) {
        return path + " is missing";
    }
    switch (check) {
    case FileCheck::state_json:
        return is_whole_json(read_file(path)) ? "" : path + " is not whole JSON";
    case FileCheck::png:
        return files::load_png_indices(path).error;
    case FileCheck::recording: {
        const std::string text = read_file(path);
        // A missing last newline shows a file cut off in the middle of a line.
        if (!text.starts_with(session::recording_header_line() + "\n") || !text.ends_with('\n')) {
            return path + " is not a whole recording";
        }
        const auto parsed = session::parse_script(text, path);
        if (const auto* error = std::get_if<session::ScriptError>(&parsed)) {
            return path + ":" + std::to_string(error->line) + ": " + error->message;
        }
        const auto events = session::events_of(std::get<session::Script>(parsed));
        // A file cut between two lines can still parse, so the last event must be the end.
        if (events.empty() || events.back().kind != session::EventKind::end) {
            return path + " has no end line";
        }
        return "";
    }
    // Answered before the switch.
    case FileCheck::absent:
        break;
    }
    return "";
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    // With an error code given, a folder that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string json_field(const std::string& json, const std::string& name) {
    // Matches only this spacing, one blank after the colon, and takes the first place it occurs.
    const std::string key = "\"" + name + "\": ";
    const std::size_t start = json.find(key);
    if (start == std::string::npos) {
        return "(missing)";
    }
    const std::size_t from = start + key.size();
    // The value stops at the next comma or newline. With neither, the count is still larger than
    // what is left and substr takes the rest.
    return json.substr(from, json.find_first_of(",\n", from) - from);
}

} // namespace klot::testing
