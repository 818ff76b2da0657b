#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/platform.h"
#include "session/backend_options.h"

namespace klot::runtime {

// Loads the window module from beside the executable (or from where an install puts it) and
// makes the window platform; the line to print when the module is missing or not ours.
std::variant<std::unique_ptr<platform::Platform>, std::string>
load_window_platform(session::BackendOptions options);

} // namespace klot::runtime
