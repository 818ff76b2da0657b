#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "backends/window_module.h"
#include "platform/platform.h"
#include "runtime/options.h"
#include "runtime/program.h"
#include "session/backend_options.h"
#include "session/net/lockstep.h"

namespace klot::runtime {

// The match made; or, for a host in a window, the wait for its joiner that the window runs
// once it is open, with the words its title shows meanwhile. Neither when a quit signal
// ended the wait.
// What both sides of a match play by, in place of this side's --speed, --clock and
// --max-frames: the host's speed and clock, and the end the match agrees on.
struct MatchTerms {
    int speed_percent = 100;
    platform::TimeOfDay clock;
};

struct NetMatch {
    std::shared_ptr<session::net::Lockstep> lockstep;
    MatchTerms terms;
    // The match, or null when go_on gave the wait up.
    std::function<std::shared_ptr<session::net::Lockstep>(const session::net::GoOn& go_on)> await;
    std::string waiting_note;
    bool made() const { return lockstep || await; }
};

// Makes the match the command line asks for: hosts it (printing the port and the code) or
// joins it, with the terms both sides share. On failure, the exit status, its line printed.
// When a quit signal ended the wait, no match: the options then ask for a headless run that
// ends at its first frame.
std::variant<NetMatch, int> make_match(Options& options);

// One side of the match made for run: headless, or in the window, whose live keys then go
// through the match. When the window cannot be had, the line to print.
// The networked matches the start screen starts, made as --host and --join make theirs.
class StartNetplay {
  public:
    // options: the program's, whose delay, speed and clock the match goes by.
    StartNetplay(Options options, std::uint16_t host_port);

    backends::NetStart open_host();
    backends::NetStart await_joiner(const session::net::GoOn& go_on);
    backends::NetStart join(const std::string& address, const std::string& code,
                            const session::net::GoOn& go_on);

    // The match made and the options it plays with, as --host or --join would give them.
    NetMatch take_match() { return std::move(made_); }
    const Options& match_options() const { return match_options_; }

  private:
    Options options_;
    std::uint16_t host_port_;
    Options match_options_;
    NetMatch pending_;
    NetMatch made_;
};

std::variant<std::unique_ptr<platform::Platform>, std::string>
make_networked_host(session::BackendOptions backend, NetMatch match, const Options& options,
                    Run& run);

} // namespace klot::runtime
