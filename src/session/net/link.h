#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "session/net/protocol.h"
#include "session/net/server_messages.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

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

// One reliable, ordered connection to the other player over ENet, beside a quick one. A host also
// answers anyone else who connects with a refusal: there is one opponent per match.
class Link {
  public:
    ~Link();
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
    std::variant<Granted, std::string, std::monostate>
    offer_through(const std::string& server, std::uint16_t port, std::chrono::milliseconds limit,
                  const GoOn& go_on);
    // A joiner reaches the host of a code through a match server: directly when a path
    // opens through both routers within a few seconds, else through the server.
    static std::variant<std::unique_ptr<Link>, std::string, std::monostate>
    join_through(const std::string& server, std::uint16_t port, const std::string& code,
                 std::chrono::milliseconds limit, const GoOn& go_on);
    // Whether the match server carries this side's messages.
    bool relayed() const { return relayed_; }

    std::uint16_t port() const { return port_; }
    bool has_peer() const { return peer_ != nullptr; }
    // Where the other side is, "127.0.0.1:40123".
    std::string peer_address() const;

    // Starts the transport's estimate of the round trip at one measured, rather than at its
    // cautious default, so that a message lost early in the match is sent again soon.
    void expect_round_trip(std::chrono::microseconds round_trip);
    void send(const Message& message);
    // Sends bytes as one message, whatever they hold.
    void send_bytes(std::span<const std::uint8_t> bytes);
    // Sends a copy at once, neither resent nor held in order: it may be lost or come early.
    void send_quick(const Message& message);
    // The next message from the other side, waiting up to limit. A host takes the first
    // side that connects as its peer; later ones get a match_running refusal.
    Received receive(std::chrono::milliseconds limit);
    // Refuses the current peer and forgets it; a host then waits for another.
    void refuse_peer(const Refuse& refuse);

    // A host before the match: the next thing any player did, waiting up to limit.
    std::optional<PlayerEvent> receive_any(std::chrono::milliseconds limit);
    void send_to_player(const PlayerId& player, const Message& message);
    // Refuses a player and lets it go.
    void refuse_player(const PlayerId& player, const Refuse& refuse);
    // A player that gave the right code keeps its place past the time a silent one has.
    void admit(const PlayerId& player);
    // The opponent: from now on the peer, and every other player is turned away.
    void choose(const PlayerId& player);
    std::string address_of(const PlayerId& player) const;
    // Sends what is queued and says goodbye, waiting up to limit for the other side to hear it.
    static constexpr std::chrono::milliseconds CLOSE_WAIT{1000};
    void close(std::chrono::milliseconds limit = CLOSE_WAIT);

    std::uint64_t bytes_sent() const;
    std::uint64_t bytes_received() const;

  private:
    Link(_ENetHost* host, bool is_host);
    void refuse_intruder(_ENetPeer* intruder, std::span<const std::uint8_t> bytes);
    void take_peer(_ENetPeer* peer);
    _ENetPeer* find(const PlayerId& player) const;
    // Lets go of every connection that is neither the peer nor admitted once it had its time,
    // so that connections that never play cannot fill the host's places.
    void drop_silent();
    // What the match server said or carried, for a host before the match: a player when it
    // relays one, nothing when the event was its own.
    std::optional<PlayerEvent> from_server(const _ENetEvent& event);
    // Keeps the host's router open to the joiner's address while a direct path may come.
    void punch();
    // Takes in an event of the server that is not the match's: its goodbye, or its word.
    void settle_with_server(const _ENetEvent& event);
    // The next event of the match server or of the direct path tried, up to a deadline.
    std::optional<ServerMessage> server_answer(std::chrono::steady_clock::time_point until,
                                               const GoOn& go_on, _ENetPeer* direct = nullptr);
    bool reach_directly(const PublicAddress& host, const GoOn& go_on);

    struct Arrival {
        std::chrono::steady_clock::time_point at;
        std::uint32_t connection = 0;
        bool admitted = false;
    };

    _ENetHost* host_;
    _ENetPeer* peer_ = nullptr;
    bool is_host_;
    std::uint16_t port_ = 0;
    std::chrono::steady_clock::time_point last_heard_;
    std::vector<std::optional<Arrival>> arrivals_; // a host's, by slot
    _ENetPeer* server_ = nullptr;                  // the match server, while it pairs or relays
    bool relayed_ = false;
    std::optional<PublicAddress> punch_to_;
    std::chrono::steady_clock::time_point punch_until_;
    std::chrono::steady_clock::time_point next_punch_;
};

} // namespace klot::session::net
