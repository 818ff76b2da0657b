#pragma once

#include <chrono>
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
    // The side file is made at once; the reason (a whole message) when it cannot be.
    static std::unique_ptr<GrowingFile> open(const std::string& path, std::string& failure);

    // Kept in memory until the next flush, or until there is much of it: a long pause of
    // a script can record a great many lines at one frame.
    void append(std::string_view bytes) {
        pending_ += bytes;
        if (pending_.size() >= MAX_PENDING_BYTES) {
            flush();
        }
    }
    // Writes what was appended; also onto the disk when a second has passed since the last
    // time. The reason when the write failed; later flushes then do nothing.
    std::optional<std::string> flush();
    // Flushes, syncs and puts the file in place, once.
    std::optional<std::string> finish();
    // The run never started: the side file goes, the target stays as it was.
    void discard();
    const std::string& side_path() const { return side_path_; }

  private:
    static constexpr std::size_t MAX_PENDING_BYTES = std::size_t{1} << 20;

    GrowingFile() = default;

    OutputTarget target_;
    std::string side_path_; // empty when writing straight through
    FileDescriptor file_;
    std::string pending_;
    std::optional<std::string> failure_;
    std::chrono::steady_clock::time_point last_sync_{};
    bool finished_ = false;
};

// The side file of a target: TARGET.partial.
constexpr std::string_view SIDE_FILE_SUFFIX = ".partial";

} // namespace klot::files
