#pragma once

#include "session/net/link.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace klot::session::net {

// The link over ENet: a UDP port of its own, and the match server reached from it.
class EnetLink final : public Link {
  public:
    EnetLink(_ENetHost* host, bool is_host);
    ~EnetLink() override;
    EnetLink(const EnetLink&) = delete;
    EnetLink& operator=(const EnetLink&) = delete;
    // Takes a connection made as the peer, with the transport's timings of a match.
    void take_peer(_ENetPeer* peer);

    static std::variant<std::unique_ptr<Link>, std::string, std::monostate>
    join(const std::string& server, std::uint16_t port, const std::string& code,
         std::chrono::milliseconds limit, const GoOn& go_on);

    std::variant<Granted, std::string, std::monostate>
    offer_through(const std::string& server, std::uint16_t port, std::chrono::milliseconds limit,
                  const GoOn& go_on) override;
    bool relayed() const override { return relayed_; }
    std::uint16_t port() const override { return port_; }
    bool has_peer() const override { return peer_ != nullptr; }
    std::string peer_address() const override;
    void expect_round_trip(std::chrono::microseconds round_trip) override;
    void send_bytes(std::span<const std::uint8_t> bytes) override;
    void send_quick(const Message& message) override;
    Received receive(std::chrono::milliseconds limit) override;
    void refuse_peer(const Refuse& refuse) override;
    std::optional<PlayerEvent> receive_any(std::chrono::milliseconds limit) override;
    void send_to_player(const PlayerId& player, const Message& message) override;
    void refuse_player(const PlayerId& player, const Refuse& refuse) override;
    void admit(const PlayerId& player) override;
    void choose(const PlayerId& player) override;
    std::string address_of(const PlayerId& player) const override;
    using Link::close;
    void close(std::chrono::milliseconds limit) override;
    std::uint64_t bytes_sent() const override;
    std::uint64_t bytes_received() const override;

  private:
    void refuse_intruder(_ENetPeer* intruder, std::span<const std::uint8_t> bytes);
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
