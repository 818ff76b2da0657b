#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/platform.h"
#include "runtime/options.h"
#include "runtime/program.h"
#include "session/backend_options.h"
#include "session/net/lockstep.h"

namespace klot::runtime {

// Makes the match the command line asks for: hosts it (printing the port and the code) or
// joins it. The options then carry the terms both sides share (clock and speed). On failure,
// the exit status, its line printed. Nothing when a quit signal ended the wait: the options
// then ask for a headless run that ends at its first frame.
std::variant<std::shared_ptr<session::net::Lockstep>, int> make_match(Options& options);

// One side of the match made for run: headless, or in the window, whose live keys then go
// through the match. When the window cannot be had, the line to print.
std::variant<std::unique_ptr<platform::Platform>, std::string>
make_networked_machine(session::BackendOptions backend,
                       std::shared_ptr<session::net::Lockstep> lockstep, const Options& options,
                       Run& run);

} // namespace klot::runtime
