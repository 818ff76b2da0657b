#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "server/rendezvous.h"
#include "server/web_socket_listener.h"
#include "session/net/server_messages.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetPacket;

namespace klot::server {

struct ServerOptions {
    std::string bind = "0.0.0.0";
    std::uint16_t port = session::net::DEFAULT_SERVER_PORT;
    // The TCP port browsers reach over WebSocket; none: no WebSocket side.
    std::optional<std::uint16_t> web_port = DEFAULT_WEB_PORT;
    // A WebSocket connection that answers no ping for this long is hung up on, about when ENet
    // gives up on a peer that stopped answering.
    std::chrono::seconds web_hangup{30};
    // Carries every match from the start: the players never learn each other's addresses.
    bool always_relay = false;
    Limits limits;
    std::size_t most_clients = 4000;
    std::size_t clients_per_address = 16;
};

// The match server: players connect to it outward; it pairs them by code, tells each where
// the other is, and carries the match's messages, each checked, when no direct path opens.
class MatchServer {
  public:
    ~MatchServer();
    MatchServer(const MatchServer&) = delete;
    MatchServer& operator=(const MatchServer&) = delete;

    // random gives 64 unpredictable bits a call; the reason when the port cannot be opened.
    static std::variant<std::unique_ptr<MatchServer>, std::string>
    open(const ServerOptions& options, std::function<std::uint64_t()> random);

    std::uint16_t port() const { return port_; }
    // The WebSocket port, when there is a WebSocket side.
    std::optional<std::uint16_t> web_port() const;
    // Handles what arrives for up to the time given.
    void serve(std::chrono::milliseconds slice);
    // Says goodbye to every player, waiting up to the time given for them to hear it.
    void close(std::chrono::milliseconds limit);

    const Counts& counts() const { return rendezvous_.counts(); }
    std::size_t clients() const { return clients_.size(); }
    std::size_t matches() const { return rendezvous_.matches(); }
    std::size_t open_codes() const { return rendezvous_.open_codes(); }

  private:
    // A player, on one of the two sides: an ENet peer, or a WebSocket connection.
    struct Client {
        _ENetPeer* peer = nullptr;
        WebConnection web = 0;
        PublicAddress address;
        Time quiet_until; // a client that has asked for nothing by then is let go
        bool asked = false;
        int messages = 0; // of the server's own protocol
    };

    MatchServer(_ENetHost* host, const ServerOptions& options,
                std::function<std::uint64_t()> random);
    void wait_for_traffic(std::chrono::milliseconds limit);
    void serve_enet(std::chrono::milliseconds wait);
    void serve_web();
    void connected(Client client, Time at);
    void received(ClientId client, std::uint8_t channel, std::span<const std::uint8_t> bytes,
                  Time at);
    void control(ClientId client, std::span<const std::uint8_t> bytes, Time at);
    void relayed(ClientId client, std::uint8_t channel, std::span<const std::uint8_t> bytes,
                 Time at);
    void paired(const Paired& pair);
    void send_control(ClientId client, const session::net::ServerMessage& message);
    void send_to(ClientId client, std::uint8_t channel, std::span<const std::uint8_t> bytes);
    void let_go(ClientId client);
    void sweep(Time at);

    _ENetHost* host_;
    std::unique_ptr<WebSocketListener> web_;
    ServerOptions options_;
    Rendezvous rendezvous_;
    std::uint16_t port_ = 0;
    std::unordered_map<ClientId, Client> clients_;
    std::unordered_map<const _ENetPeer*, ClientId> by_peer_;
    std::unordered_map<WebConnection, ClientId> by_web_;
    ClientId next_client_ = 1;
    Time next_sweep_;
};

} // namespace klot::server
