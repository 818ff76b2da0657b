#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "session/net/lockstep.h"

namespace klot::session::net {

// What a networked match's backend gets besides the usual backend options: the match made,
// and the few things it must reach through the run-time support.
struct NetplayOptions {
    std::shared_ptr<Lockstep> lockstep;
    std::function<std::vector<float>()> read_fields;       // the state's numbers for a check
    std::function<void(std::uint64_t frame)> before_check; // a test's fault; may be empty
    std::function<void(int exit_status)> end_match;        // ends the program; never returns
    bool real_time = false;                                // machine time follows the wall clock
};

} // namespace klot::session::net
