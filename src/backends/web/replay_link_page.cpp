// The page's side of a replay link: it hands over the link's fragment (or a recording) in a
// file, and gets the recording to play (or the fragment), or the one line to show, in another.
#include <emscripten.h>
#include <optional>
#include <string>
#include <string_view>

#include "files/atomic_file.h"
#include "files/file_descriptor.h"
#include "session/replay_link.h"

namespace {

constexpr const char* FRAGMENT_PATH = "/replay-link/fragment";
constexpr const char* RECORDING_PATH = "/replay-link/recording.txt";
constexpr const char* MESSAGE_PATH = "/replay-link/message.txt";

using klot::session::ReplayLink;

// Reads from, writes what make makes of it to to (1), or the reason to the message file (0).
int convert(const char* from, const char* to, ReplayLink (*make)(std::string_view),
            const char* nothing_read) {
    const std::optional<std::string> bytes = klot::files::read_whole_file(from);
    ReplayLink made{{}, nothing_read};
    if (bytes) {
        made = make(*bytes);
    }
    if (made.error.empty()) {
        made.error = klot::files::write_file_atomically(to, made.text).value_or("");
        if (made.error.empty()) {
            return 1;
        }
    }
    klot::files::write_file_atomically(MESSAGE_PATH, made.error + "\n");
    return 0;
}

} // namespace

extern "C" {

// Reads the fragment the page wrote to /replay-link/fragment; writes the recording it holds to
// /replay-link/recording.txt (1), or why it holds none to /replay-link/message.txt (0).
EMSCRIPTEN_KEEPALIVE int klot_replay_from_fragment() {
    return convert(FRAGMENT_PATH, RECORDING_PATH, klot::session::recording_of_fragment,
                   "klot: the page gave no replay link to read");
}

// Reads a recording the page wrote to /replay-link/recording.txt; writes the fragment of a
// link that holds it to /replay-link/fragment (1), or why it cannot to the message (0).
EMSCRIPTEN_KEEPALIVE int klot_fragment_from_recording() {
    return convert(RECORDING_PATH, FRAGMENT_PATH, klot::session::fragment_of_recording,
                   "klot: the page gave no recording to link");
}
}
