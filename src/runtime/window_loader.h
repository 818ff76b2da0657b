#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "backends/window_module.h"
#include "platform/platform.h"
#include "session/backend_options.h"

namespace klot::runtime {

// Loads the window module from beside the executable (or from where an install puts it) and
// makes the window platform; the line to print when the module is missing or not ours.
std::variant<std::unique_ptr<platform::Platform>, std::string>
load_window_platform(session::BackendOptions options);

// Shows the start screen of the window module; the line to print when the module cannot.
std::optional<std::string> run_start_screen(backends::StartRequest& request);

// The most frames a networked match in this build's window guesses ahead, for the frames
// asked: the program's window guesses as asked, the page plays lockstep.
int window_rollback(int asked);

// Shows a recording in the window module's player; the line to print when the module cannot.
std::optional<std::string> run_watch_window(backends::WatchRequest& request);

} // namespace klot::runtime
