#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace klot::files {

// Writes bytes to path through a new temporary file beside it, renamed into place, so that
// path holds the whole file or is left as it was. The reason (strerror) on failure.
std::optional<std::string> write_file_atomically(const std::string& path, std::string_view bytes);

} // namespace klot::files
