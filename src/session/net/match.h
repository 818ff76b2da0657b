#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "session/net/link.h"
#include "session/net/protocol.h"

namespace klot::session::net {

enum class Role { host, joiner };

// What both sides settled on before the first frame.
struct Match {
    std::unique_ptr<Link> link;
    Role role = Role::host;
    Start start;
    std::chrono::microseconds round_trip{0}; // the middle one of the handshake's
};

struct MatchFailure {
    std::string message;   // the line to print, without the program name
    bool given_up = false; // this side stopped waiting (a signal, a closed window): no message
};

struct HostRequest {
    std::uint16_t port = DEFAULT_PORT;
    std::string code;
    std::string version;
    std::optional<int> delay;
    int rollback = 0; // the most frames this side guesses ahead
    int speed_percent = 100;
    platform::TimeOfDay clock{};
    std::optional<std::uint64_t> end_frame;
    // Called once the port is open, with the port and the match code to pass on.
    std::function<void(std::uint16_t port, const std::string& code)> listening;
    GoOn go_on; // besides a quit signal, which always ends the wait
};

struct JoinRequest {
    std::string host;
    std::uint16_t port = DEFAULT_PORT;
    // A match server to find the host through, by the code: host and port are then unused.
    std::string server;
    std::uint16_t server_port = DEFAULT_SERVER_PORT;
    std::string code;
    std::string version;
    std::optional<int> delay;
    int rollback = 0;
    std::optional<std::uint64_t> end_frame;
    GoOn go_on; // besides a quit signal, which always ends the wait
};

// Waits for a player with the right code, version and protocol, refusing the others with
// the reason; then measures the round trip and sends the terms of the match.
std::variant<Match, MatchFailure> host_match(const HostRequest& request);
// The same on a port opened already (and made known to the other player).
std::variant<Match, MatchFailure> await_joiner(std::unique_ptr<Link> listening,
                                               const HostRequest& request);
std::variant<Match, MatchFailure> join_match(const JoinRequest& request);

// Six letters and digits that cannot be mistaken for one another.
std::string make_match_code();

// The fewest frames of delay that cover a round trip at the start pace of 60 frames a
// second (sped up or slowed down by the speed), at least 1.
int default_delay(std::chrono::microseconds round_trip, int speed_percent);
// The delay of a side that guesses up to rollback frames ahead: 0 to 2 frames, the fewest with
// which half a round trip and two datagrams lost in a row stay within what it may guess.
int guessing_delay(std::chrono::microseconds round_trip, int speed_percent, int rollback);

} // namespace klot::session::net
