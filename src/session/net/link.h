#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "session/net/protocol.h"
#include "session/net/server_messages.h"

namespace klot::session::net {

// The port a host listens on when none is given.
constexpr std::uint16_t DEFAULT_PORT = 27315;

// What a wait for the other side brought.
struct Closed {}; // it went away, or could not be heard from for too long
struct Malformed {
    std::string reason;
};
struct Silence {}; // nothing within the time given; try again
using Received = std::variant<Message, Closed, Malformed, Silence>;

// Called between the slices of a wait; false gives the wait up (a signal, a closed window).
using GoOn = std::function<bool()>;

// A player that reached a host before the match: its slot, and which connection in it, so
// that a slot used again is not taken for the player before.
struct PlayerId {
    std::size_t slot = 0;
    std::uint32_t connection = 0;
    friend bool operator==(const PlayerId&, const PlayerId&) = default;
};
struct Joined {};
// What a host heard of one of the players before the match.
struct PlayerEvent {
    PlayerId player;
    std::variant<Joined, Message, Closed, Malformed> what;
};

// One reliable, ordered connection to the other player, beside a quick one: over ENet in the
// program, over the match server's WebSocket on the page. A host also answers anyone else who
// connects with a refusal: there is one opponent per match.
class Link {
  public:
    Link() = default;
    virtual ~Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Listens on port (0 picks a free one); the reason when it cannot.
    static std::variant<std::unique_ptr<Link>, std::string> listen(std::uint16_t port);
    // Connects to a host, waiting up to the time given for it to answer; nothing when go_on
    // gave the wait up.
    static std::variant<std::unique_ptr<Link>, std::string, std::monostate>
    connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit,
            const GoOn& go_on = {});

    // A host makes itself known to a match server from its own port, so that joiners who give
    // the server's code are sent here: the code, or why not; nothing when go_on gave it up.
    virtual std::variant<Granted, std::string, std::monostate>
    offer_through(const std::string& server, std::uint16_t port, std::chrono::milliseconds limit,
                  const GoOn& go_on) = 0;
    // A joiner reaches the host of a code through a match server: directly when a path
    // opens through both routers within a few seconds, else through the server.
    static std::variant<std::unique_ptr<Link>, std::string, std::monostate>
    join_through(const std::string& server, std::uint16_t port, const std::string& code,
                 std::chrono::milliseconds limit, const GoOn& go_on);
    // Whether the match server carries this side's messages.
    virtual bool relayed() const = 0;

    virtual std::uint16_t port() const = 0;
    virtual bool has_peer() const = 0;
    // Where the other side is, "127.0.0.1:40123".
    virtual std::string peer_address() const = 0;

    // Starts the transport's estimate of the round trip at one measured, rather than at its
    // cautious default, so that a message lost early in the match is sent again soon.
    virtual void expect_round_trip(std::chrono::microseconds round_trip) = 0;
    void send(const Message& message) { send_bytes(encode(message)); }
    // Sends bytes as one message, whatever they hold.
    virtual void send_bytes(std::span<const std::uint8_t> bytes) = 0;
    // Sends a copy at once, neither resent nor held in order: it may be lost or come early.
    virtual void send_quick(const Message& message) = 0;
    // The next message from the other side, waiting up to limit. A host takes the first
    // side that connects as its peer; later ones get a match_running refusal.
    virtual Received receive(std::chrono::milliseconds limit) = 0;
    // Refuses the current peer and forgets it; a host then waits for another.
    virtual void refuse_peer(const Refuse& refuse) = 0;

    // A host before the match: the next thing any player did, waiting up to limit.
    virtual std::optional<PlayerEvent> receive_any(std::chrono::milliseconds limit) = 0;
    virtual void send_to_player(const PlayerId& player, const Message& message) = 0;
    // Refuses a player and lets it go.
    virtual void refuse_player(const PlayerId& player, const Refuse& refuse) = 0;
    // A player that gave the right code keeps its place past the time a silent one has.
    virtual void admit(const PlayerId& player) = 0;
    // The opponent: from now on the peer, and every other player is turned away.
    virtual void choose(const PlayerId& player) = 0;
    virtual std::string address_of(const PlayerId& player) const = 0;
    // Sends what is queued and says goodbye, waiting up to limit for the other side to hear it.
    static constexpr std::chrono::milliseconds CLOSE_WAIT{1000};
    virtual void close(std::chrono::milliseconds limit) = 0;
    void close() { close(CLOSE_WAIT); }

    virtual std::uint64_t bytes_sent() const = 0;
    virtual std::uint64_t bytes_received() const = 0;
};

} // namespace klot::session::net
