#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_descriptor.h"
#include "files/output_path.h"

namespace klot::files {

// A file written as it grows, such as a recording. Into a side file TARGET.partial, which
// finish() moves into place (a target with other hard links is rewritten in place), so that a
// program killed on the way leaves the target as it was and the side file holding every line
// flushed. A device or FIFO is written straight through instead.
class GrowingFile {
  public:
    // Whether a side file's first bytes (all of it when short) hold nothing worth keeping.
    using Worthless = std::function<bool(std::string_view)>;

    // The side file is made at once; the reason (a whole message) when it cannot be. A side
    // file left behind blocks it, unless worthless says it holds nothing: then it is replaced.
    static std::unique_ptr<GrowingFile> open(const std::string& path, std::string& failure,
                                             Worthless worthless = {});

    // Kept in memory until the next flush, or until there is much of it: a long pause of
    // a script can record a great many lines at one frame.
    void append(std::string_view bytes) {
        pending_ += bytes;
        if (pending_.size() >= MAX_PENDING_BYTES) {
            write_pending(); // a failure is handed out by the next flush
        }
    }
    // Writes what was appended, now; a failure is handed out by the next flush or finish.
    void write_pending();
    // Writes what was appended; also onto the disk when a second has passed since the last
    // time. The reason ('FILE': what failed) when the write failed, once: later flushes then
    // do nothing.
    std::optional<std::string> flush();
    // Flushes, syncs and puts the file in place, once; the reason when it could not, unless a
    // flush gave it already. A side file that failed and holds nothing worth keeping goes.
    std::optional<std::string> finish();
    // The run never started: the side file goes, the target stays as it was.
    void discard();
    const std::string& side_path() const { return side_path_; }
    // Whether open() replaced a worthless side file left behind.
    bool replaced_side_file() const { return replaced_; }

  private:
    static constexpr std::size_t MAX_PENDING_BYTES = std::size_t{1} << 20;

    GrowingFile() = default;
    std::optional<std::string> write_out();
    // Notes the failure as 'FILE': reason; fail_with also hands it out.
    void note_failure(const std::string& reason);
    std::optional<std::string> fail_with(const std::string& reason);
    // The failure noted, once: nothing when there is none or it was handed out before.
    std::optional<std::string> take_failure();
    bool side_file_worthless() const;

    OutputTarget target_;
    std::string side_path_; // empty when writing straight through
    FileDescriptor file_;
    std::string pending_;
    std::optional<std::string> failure_;
    bool failure_given_ = false;
    Worthless worthless_;
    bool replaced_ = false;
    std::chrono::steady_clock::time_point last_sync_{};
    bool finished_ = false;
};

// Whether a run is writing the side file at path now (it holds the file's lock).
bool side_file_in_use(const std::string& path);

// The side file of a target: TARGET.partial.
constexpr std::string_view SIDE_FILE_SUFFIX = ".partial";

} // namespace klot::files
