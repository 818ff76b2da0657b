#pragma once

#include <memory>
#include <optional>
#include <string>

#include "session/script.h"

namespace klot::runtime {

struct LoadedScript {
    std::shared_ptr<const session::Script> script;
    std::string failure;      // the line to print when the script cannot be used
    bool interrupted = false; // a quit signal came while it was read: play nothing
};

// Checks the script at path line by line and keeps its file open, to be read again as it
// plays; a pipe or device is copied to a scratch file as it is read. A quit signal stops the
// reading.
LoadedScript load_script(const std::string& path);
// The line to print when the script's file was written to since it was read: it is refused.
std::optional<std::string> changed_since_loaded(const LoadedScript& loaded);

} // namespace klot::runtime
