#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "server/rendezvous.h"

struct lws;
struct lws_context;
struct lws_vhost;
struct lws_retry_bo;

namespace klot::server {

// The subprotocol a browser names when it opens its WebSocket to the server.
constexpr std::string_view WEB_SUBPROTOCOL = "klot.1";
constexpr std::uint16_t DEFAULT_WEB_PORT = 27317;

using WebConnection = std::uint64_t;

// What a WebSocket connection did: opened after its handshake, sent one packet (its channel
// and bytes), or closed.
struct WebEvent {
    enum class Kind { opened, packet, closed };
    Kind kind = Kind::opened;
    WebConnection connection = 0;
    PublicAddress from;
    std::uint8_t channel = 0;
    std::vector<std::uint8_t> bytes;
};

struct WebLimits {
    std::size_t most_connections = 4000;
    std::size_t connections_per_address = 16;
    // Time for a new connection's handshake; also how long an idle one waits for a ping's answer.
    int handshake_seconds = 5;
    int idle_hangup_seconds = 30;
};

// The server's WebSocket side: accepts browsers on a TCP port of its own, does the handshake,
// frames each packet as one binary message whose first byte is its channel, and cuts off a
// connection that sends what no client sends. The server's one loop waits here, on an epoll
// set of ours: we accept each connection and hand it to the library, and hand it the ready
// ones, so that a wake costs what is ready rather than every connection.
class WebSocketListener {
  public:
    ~WebSocketListener();
    WebSocketListener(const WebSocketListener&) = delete;
    WebSocketListener& operator=(const WebSocketListener&) = delete;

    // Counts go to the server's own; the reason when the port cannot be opened.
    static std::variant<std::unique_ptr<WebSocketListener>, std::string>
    open(const std::string& bind, std::uint16_t port, const WebLimits& limits, Counts& counts);

    std::uint16_t port() const { return port_; }
    // The wait wakes for this descriptor too (the server's UDP socket); the listener leaves it
    // to its owner.
    void watch(int fd);
    // Waits up to the time given for any descriptor, then accepts who knocked and serves the
    // connections that are ready.
    void wait_and_serve(std::chrono::milliseconds limit);
    // What the connections did since the last call.
    std::vector<WebEvent> take_events() { return std::exchange(events_, {}); }

    void send(WebConnection id, std::uint8_t channel, std::span<const std::uint8_t> bytes);
    // Closes once what is queued for it has gone.
    void close(WebConnection id);
    void close_all();
    std::size_t connections() const { return connections_.size(); }

    // For the library's callback only: what it reports, or NOT_HANDLED for its default.
    static constexpr int NOT_HANDLED = 1 << 30;
    int handle(lws* wsi, int reason, void* in, std::size_t length);

  private:
    struct Connection {
        WebConnection id = 0;
        int fd = -1;
        PublicAddress from;
        bool established = false;
        bool closing = false;
        bool gone = false;         // its closing has been told
        bool watching_out = false; // the wait wakes when its socket takes more
        std::vector<std::uint8_t> incoming;
        std::deque<std::vector<std::uint8_t>> outgoing; // each with the library's headroom
        std::size_t outgoing_bytes = 0;
    };

    WebSocketListener(int listen_fd, int epoll_fd, std::uint16_t port, const WebLimits& limits,
                      Counts& counts);
    int received(lws* wsi, Connection& connection, std::span<const std::uint8_t> chunk);
    int writable(lws* wsi, Connection& connection);
    int cut_off(lws* wsi);
    void gone(Connection& connection);
    void accept_all();
    void serve_ready(int fd, std::uint32_t events);
    void update_watch(lws* wsi, Connection& connection);
    std::size_t connections_from(std::uint32_t ip) const;
    lws* find(WebConnection connection) const;

    int listen_fd_ = -1;
    int epoll_fd_ = -1;
    std::uint16_t port_ = 0;
    WebLimits limits_;
    Counts& counts_;
    std::unique_ptr<lws_retry_bo> idle_; // when an idle connection is pinged and hung up on
    bool accept_paused_ = false;         // out of descriptors: the backlog waits meanwhile
    Time accept_paused_until_;
    Time next_timers_; // the library's own timers: handshakes, pings, hang-ups
    lws_context* context_ = nullptr;
    lws_vhost* vhost_ = nullptr;
    bool ending_ = false;
    std::unordered_map<lws*, Connection> connections_;
    std::unordered_map<WebConnection, lws*> by_id_;
    std::unordered_map<int, lws*> by_fd_;
    std::vector<WebEvent> events_;
    WebConnection next_id_ = 1;
};

} // namespace klot::server
