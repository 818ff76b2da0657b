#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace klot::files {

// Writes bytes to what path names. A symbolic link is followed and its target written; a
// device, FIFO or other special file is opened and written straight through; a regular file
// is replaced through a temporary file beside it, renamed into place, so that it holds the
// whole new content or is left as it was. An existing file keeps its mode and owner, and a
// file with other hard links is rewritten in place (once the new content has been written
// beside it) so that the links stay; a new file gets 0666 under the umask. The reason
// (strerror) on failure.
std::optional<std::string> write_file_atomically(const std::string& path, std::string_view bytes);

// The temporary files of a write are named TARGET.klot-tmp-PID-XXXXXX; those left by a
// program that was killed while writing are removed at the next write to the same target.
constexpr std::string_view TEMPORARY_MARK = ".klot-tmp-";

} // namespace klot::files
