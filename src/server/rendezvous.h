#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "session/net/server_messages.h"

namespace klot::server {

using Time = std::chrono::steady_clock::time_point;
using ClientId = std::uint64_t;
using session::net::PublicAddress;
using session::net::ServerRefusal;

// What one server allows; every limit holds against players that mean harm.
struct Limits {
    std::chrono::seconds code_lifetime{600};
    // Codes asked for and joins tried from one IP address in any minute.
    int tries_per_minute = 6;
    // Codes open and matches paired or relayed that one IP address takes part in at once.
    int matches_per_address = 4;
    std::size_t most_matches = 2000;
    // What the relay carries for one match, both ways together: a match sends about 2 to 4 kB
    // a second each way, its resends included.
    std::size_t relay_bytes_per_second = 64 * 1024;
    std::size_t relay_burst_bytes = 128 * 1024;
    // A pair that neither starts through the relay nor goes is forgotten by then.
    std::chrono::seconds pairing_lifetime{60};
};

// The two players of a match just paired, each with where the other's datagrams came from.
struct Paired {
    ClientId host = 0;
    ClientId joiner = 0;
    PublicAddress host_address;
    PublicAddress joiner_address;
};

// How many messages the server turned away, by why.
struct Counts {
    std::uint64_t malformed = 0;   // not a message of either protocol
    std::uint64_t unmatched = 0;   // a match message from a player the relay carries nothing for
    std::uint64_t over_budget = 0; // past the match's bytes a second
    std::uint64_t refused = 0;     // a code or a join refused
    std::uint64_t relayed = 0;     // carried to the other side
    std::uint64_t cut_off = 0;     // WebSocket connections closed for what no client sends
    std::uint64_t unshaken = 0;    // WebSocket connections that ended before their handshake
};

// The pairing of players by code, the matches' relay budgets and every per-address limit,
// with time given by the caller so that a test can move it on.
class Rendezvous {
  public:
    // random gives 64 unpredictable bits a call.
    Rendezvous(Limits limits, std::function<std::uint64_t()> random);

    // A player asks for a code to host under; the code, or why not.
    std::variant<std::string, ServerRefusal> offer(ClientId client, PublicAddress from, Time now);
    // A player joins under a code; the pair, or why not. The code is good once.
    std::variant<Paired, ServerRefusal> seek(ClientId client, PublicAddress from,
                                             const std::string& code, Time now);
    // One side of a pair asks the relay to carry the match; both sides, when it is a pair's.
    std::optional<std::pair<ClientId, ClientId>> relay(ClientId client);
    // Where bytes from a client go: its partner, when the match is relayed and within budget.
    std::optional<ClientId> forward(ClientId from, std::size_t bytes, Time now);
    // A client went away: what it held is freed; its partner, to let go, if it had one.
    std::optional<ClientId> leave(ClientId client);
    // Expired codes and stale pairs are freed; the clients to let go.
    std::vector<ClientId> expire(Time now);

    Counts& counts() { return counts_; }
    const Counts& counts() const { return counts_; }
    std::size_t open_codes() const { return codes_.size(); }
    std::size_t matches() const { return pairs_.size(); }

  private:
    struct Code {
        ClientId host = 0;
        PublicAddress address;
        Time until;
    };
    struct Pair {
        ClientId host = 0;
        ClientId joiner = 0;
        std::uint32_t host_ip = 0;
        std::uint32_t joiner_ip = 0;
        Time until; // while not relayed
        bool relayed = false;
        double budget = 0; // bytes the relay may still carry now
        Time filled;
    };

    bool tried_too_often(std::uint32_t ip, Time now);
    int matches_of(std::uint32_t ip) const;
    std::string new_code();
    std::map<ClientId, std::uint64_t>::iterator pair_of(ClientId client);

    Limits limits_;
    std::function<std::uint64_t()> random_;
    std::map<std::string, Code> codes_;
    std::map<ClientId, std::string> code_of_host_;
    std::map<std::uint64_t, Pair> pairs_;
    std::map<ClientId, std::uint64_t> pair_of_client_;
    std::uint64_t next_pair_ = 1;
    std::map<std::uint32_t, std::deque<Time>> tries_;
    Counts counts_;
};

} // namespace klot::server
