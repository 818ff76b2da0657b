#pragma once

#include <memory>
#include <string>

#include "session/script.h"

namespace klot::runtime {

struct LoadedScript {
    std::shared_ptr<const session::Script> script;
    std::string failure;      // the line to print when the script cannot be used
    bool interrupted = false; // a quit signal came while it was read: play nothing
};

// Enough for a recording of days of play; a device that never ends (/dev/zero) stops here.
constexpr std::size_t MAX_SCRIPT_BYTES = std::size_t{256} << 20;

// Reads and parses the script at path; a quit signal stops the reading.
LoadedScript load_script(const std::string& path);

} // namespace klot::runtime
