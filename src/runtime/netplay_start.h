#pragma once

#include <memory>
#include <variant>

#include "platform/platform.h"
#include "runtime/options.h"
#include "session/backend_options.h"
#include "session/net/lockstep.h"

namespace klot::runtime {

// Makes the match the command line asks for: hosts it (printing the port and the code) or
// joins it. The options then carry the terms both sides share (clock and speed). On failure,
// the exit status, its line printed.
std::variant<std::shared_ptr<session::net::Lockstep>, int> make_match(Options& options);

// One side of the match made, on the networked backend.
std::unique_ptr<platform::Platform>
make_networked_machine(const session::BackendOptions& backend,
                       std::shared_ptr<session::net::Lockstep> lockstep, const Options& options);

} // namespace klot::runtime
