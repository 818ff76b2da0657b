/*
 * Turns the pictures of a replay into a GIF by hooking the backend options before a host is made
 * from them. While the run plays, the hook hands each picture to keep(), which passes those in
 * range to the writer and notes how far the run got. After the run, finish() uses those notes to
 * choose between writing the file and explaining why not. export_gif() goes through the whole
 * order for one script: load, check outputs, hook, check for changes, play, finish.
 */
#include "runtime/gif_export.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "backends/backends.h"
#include "files/atomic_file.h"
#include "platform/quit_signal.h"
#include "runtime/backend_setup.h"
#include "runtime/output_checks.h"
#include "runtime/program.h"
#include "runtime/script_loading.h"
#include "session/script.h"
#include "session/waits.h"

namespace klot::runtime {

GifExport::GifExport(std::string gif_path, std::string script_path, FrameRange range,
                     session::BackendOptions& backend, std::function<bool()> stop_asked)
    : gif_path_(std::move(gif_path)), script_path_(std::move(script_path)), range_(range),
      stop_asked_(std::move(stop_asked)) {
    // The hook holds this, so the object has to outlive the host the options are moved into.
    backend.shown = [this](const session::ShownPicture& picture) { keep(picture); };
    if (stop_asked_) {
        backend.session.given_up = stop_asked_;
    }
    backend.mute = true; // the bell's byte is no picture
    if (range_.to) {
        std::optional<std::uint64_t>& end = backend.session.max_frames;
        // The earlier end wins: a limit of 500 frames and a range to 200 stop the run at 200, and
        // so does no limit at all.
        end = std::min(end.value_or(*range_.to), *range_.to);
    }
}

void GifExport::keep(const session::ShownPicture& picture) {
    // Noted before the range test, so that finish() can name the recording's last frame even when
    // no picture was kept.
    last_frame_ = std::max(last_frame_.value_or(0), picture.frame);
    if (picture.frame < range_.from || (range_.to && picture.frame > *range_.to)) {
        return;
    }
    kept_any_ = true;
    writer_.add(picture.screen,
                picture.seconds + (picture.pause ? session::PLAYED_PAUSE_SECONDS : 0));
}

GifResult GifExport::finish(int run_status) {
    // A stopped run also falls short of its range, so both stops are asked about before the range
    // is blamed.
    if (stop_asked_ && stop_asked_()) {
        return {OUTPUT_FAILED_EXIT_STATUS, "klot: the export was stopped; no GIF written"};
    }
    if (platform::quit_signalled()) { // the run was stopped short of what was asked
        return {OUTPUT_FAILED_EXIT_STATUS,
                "klot: the replay was stopped by a signal; no GIF written"};
    }
    const std::uint64_t last = last_frame_.value_or(0);
    // For frames 100 to 200, a recording that ends at 150 kept pictures but is refused over --to
    // 200; one that ends at 80 kept none and is refused over --from 100.
    if (!kept_any_ || (range_.to && last < *range_.to)) {
        const std::string asked = kept_any_ ? "--to " + std::to_string(*range_.to)
                                            : "--from " + std::to_string(range_.from);
        return {USAGE_EXIT_STATUS, "klot: " + session::quoted(script_path_) + " ends at frame " +
                                       std::to_string(last) + ", before " + asked +
                                       "; no GIF written"};
    }
    const std::string failure = "klot: cannot write GIF " + session::quoted(gif_path_) + ": ";
    std::vector<std::uint8_t> bytes;
    try {
        bytes = writer_.finish();
    } catch (const std::runtime_error& error) {
        return {OUTPUT_FAILED_EXIT_STATUS, failure + error.what()};
    }
    const std::string_view text{reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    if (auto reason = files::write_file_atomically(gif_path_, text)) {
        return {OUTPUT_FAILED_EXIT_STATUS, failure + *reason};
    }
    // The GIF is written whatever run_status is, and a failed run still passes its status on.
    return {run_status, {}};
}

GifResult export_gif(const std::string& script_path, const std::string& gif_path, FrameRange range,
                     std::function<bool()> stop_asked) {
    Options options;
    options.display = Display::headless;
    options.script_path = script_path;
    options.gif_path = gif_path;
    if (range.to && range.from > *range.to) {
        return {USAGE_EXIT_STATUS, "klot: the GIF's first frame " + std::to_string(range.from) +
                                       " is after its last " + std::to_string(*range.to)};
    }
    LoadedScript loaded = load_script(script_path);
    if (!loaded.failure.empty()) {
        return {USAGE_EXIT_STATUS, loaded.failure};
    }
    if (auto failure = refused_output(options, loaded.script.get())) {
        return {USAGE_EXIT_STATUS, *failure};
    }
    Run run(options);
    session::BackendOptions backend = backend_options(options, loaded.script, nullptr, run);
    GifExport gif(gif_path, script_path, range, backend, std::move(stop_asked));
    if (auto changed = changed_since_loaded(loaded)) {
        return {USAGE_EXIT_STATUS, *changed};
    }
    // The argument is worked out first, so the run is over before finish() looks at what was kept.
    return gif.finish(run.play(backends::make_headless_platform(std::move(backend))));
}

} // namespace klot::runtime
