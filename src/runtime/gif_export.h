#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "files/gif_writer.h"
#include "runtime/options.h"
#include "session/backend_options.h"

namespace klot::runtime {

// The part of a recording a GIF shows: the pictures shown from frame `from` through frame
// `to` (to the recording's end when unset), frame 0 being the title.
struct FrameRange {
    std::uint64_t from = 0;
    std::optional<std::uint64_t> to;
};

// How an export ended: its exit status, and the line to print when it did not end well.
struct GifResult {
    int exit_status = 0;
    std::string message;
};

// Keeps what a headless run shows in range and writes it as an animated GIF at the machine's
// pace; a pause the script passes at once is shown half a second, as a watched replay shows
// it. Made on the backend's options before its host, which it hooks; it must not move.
class GifExport {
  public:
    GifExport(std::string gif_path, std::string script_path, FrameRange range,
              session::BackendOptions& backend, std::function<bool()> stop_asked = {});
    GifExport(const GifExport&) = delete;
    GifExport& operator=(const GifExport&) = delete;
    ~GifExport() = default;

    // Once the run ended with run_status: writes the whole GIF, or nothing and says why (a
    // range past the recording's end, a signal that stopped the run, a file not written).
    GifResult finish(int run_status);

  private:
    void keep(const session::ShownPicture& picture);

    std::string gif_path_;
    std::string script_path_;
    FrameRange range_;
    files::GifWriter writer_;
    std::optional<std::uint64_t> last_frame_; // of every picture shown, in range or not
    bool kept_any_ = false;
    std::function<bool()> stop_asked_; // true: the run ends short and nothing is written
};

// Plays the recording (or script) at script_path headless and writes the frames of range as
// an animated GIF to gif_path, whole or not at all; for a player that exports what it shows,
// on a thread of its own that stop gives up.
GifResult export_gif(const std::string& script_path, const std::string& gif_path, FrameRange range,
                     std::function<bool()> stop_asked = {});

} // namespace klot::runtime
