#pragma once
// Every match played in a window is kept as a recording in a folder of its own: named by the
// time it started, its header saying when and how it was played, the newest ones kept.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "files/growing_file.h"
#include "runtime/options.h"

namespace klot::runtime {

// How many kept matches stay; the oldest go as new ones come.
constexpr std::size_t KEPT_MATCHES = 200;

// The header's comment lines that say when and how a match was played.
constexpr std::string_view PLAYED_NOTE = "played ";
constexpr std::string_view WAY_NOTE = "way of play: ";

// A kept match as the list shows it.
struct KeptMatch {
    std::filesystem::path path; // the recording, or the side file of a run that never finished
    std::string played;         // "2027-01-04 10:42:32"
    std::string way_of_play;    // "two players here"
    std::string score;          // "3:2" from its last check line; empty when it has none
    bool cut_short = false;     // the run that wrote it never finished it
};

// A recording opened in the folder for a match about to start, and the notes its header
// gets; or the reason it could not be.
struct KeptRecording {
    std::shared_ptr<files::GrowingFile> file;
    std::filesystem::path path;
    std::vector<std::string> notes;
};
std::variant<KeptRecording, std::string> open_kept_recording(const std::filesystem::path& folder,
                                                             const std::string& way_of_play,
                                                             std::time_t now);

// Removes all but the newest keep matches of the folder; a side file a run still writes stays.
void prune_kept_matches(const std::filesystem::path& folder, std::size_t keep = KEPT_MATCHES);

// The kept matches of the folder, newest first.
std::vector<KeptMatch> kept_matches(const std::filesystem::path& folder);

// What a kept recording's header and last check line say of it.
KeptMatch read_kept_match(const std::filesystem::path& path);

// A kept match's line in the start screen's list: "2027-01-04 10:42  two players here  3:2".
std::string list_line(const KeptMatch& match);

// The way of play the options start, as a kept match's header names it.
std::string way_of_play(const Options& options);

} // namespace klot::runtime
