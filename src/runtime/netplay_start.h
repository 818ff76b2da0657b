#pragma once

#include <memory>
#include <variant>

#include "runtime/options.h"
#include "session/net/netplay_options.h"

namespace klot::runtime {

// Makes the match the command line asks for: hosts it (printing the port and the code) or
// joins it. The options then carry the terms both sides share (clock and speed). On failure,
// the exit status, its line printed.
std::variant<std::shared_ptr<session::net::Lockstep>, int> make_match(Options& options);

// What the networked backend needs of the game and of the run-time support.
session::net::NetplayOptions netplay_options(std::shared_ptr<session::net::Lockstep> lockstep,
                                             const Options& options);

} // namespace klot::runtime
