#pragma once

#include <optional>
#include <string>

#include "runtime/options.h"
#include "session/script.h"

namespace klot::runtime {

// The first output of the command line (or of the script's shot and state lines) that could
// never be written, or that is an input or another output under any spelling, as the line to
// print. Found before the run, so that no file of the user's is lost to it.
std::optional<std::string> refused_output(const Options& options, const session::Script* script);

} // namespace klot::runtime
