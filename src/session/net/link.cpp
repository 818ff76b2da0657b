/*
 * Carries a match's messages over ENet, from opening the UDP port to saying goodbye. Before a
 * match, a host hears every connection through receive_any, tells them apart by PlayerId, and
 * makes one of them peer_ with choose; a joiner gets its peer_ from connect. During the match
 * receive listens to that peer alone and turns others away. Both waits repeat the same steps: let
 * silent connections go, service ENet for a short slice, then sort the event by whether it came
 * from the match server, the peer or somebody else. ENet does its network work only while it is
 * serviced or flushed, so the link has to be called regularly.
 */
#include "session/net/enet_link.h"

#include <array>
#include <cstdio>
#include <mutex>

#include <enet/enet.h>

#include "session/net/enet_support.h"

namespace klot::session::net {

namespace {

// The other side is gone when nothing came from it for this long.
constexpr std::chrono::milliseconds LOST_AFTER{4000};
// The transport gives up on a peer only well after the link would: a flood of junk at the
// port may cost many datagrams, and anything heard from the peer keeps the match alive.
constexpr std::uint32_t TIMEOUT_MIN_MS = 8000;
constexpr std::uint32_t TIMEOUT_MAX_MS = 10000;
// Room for the datagrams that come while a side draws a frame, even under a flood.
constexpr int RECEIVE_BUFFER_BYTES = 4 * 1024 * 1024;
// Pings keep the transport's own timing fresh but raise no event, so they do not renew
// last_heard_; only a message from the peer does that.
constexpr std::uint32_t PING_INTERVAL_MS = 250;
// Room for the opponent beside many that connect and never play, each let go in time.
constexpr std::size_t HOST_PEERS = 128;
// A connection that has not given the right code by then is let go.
constexpr std::chrono::milliseconds SILENT_LIMIT{2000};
// A wait looks at the host's places at least this often.
constexpr std::chrono::milliseconds SWEEP_SLICE{100};
// The reliable channel delivers in order and resends what is lost. The quick one does neither, so
// a message on it may be missing or overtaken by a later one.
constexpr std::size_t CHANNELS = 2;
constexpr enet_uint8 RELIABLE_CHANNEL = 0;
constexpr enet_uint8 QUICK_CHANNEL = 1;
// Enough for any message and a little over, so an oversized one is still seen and refused.
constexpr std::size_t ENET_PACKET_LIMIT = std::size_t{64} * 1024;
// How long a wait to connect sleeps before it asks whether to go on.
constexpr std::chrono::milliseconds CONNECT_SLICE{100};

// A deadline already passed gives a negative wait, which has to become 0: cast as it is, -5 would
// turn into a wait of about 49 days.
std::uint32_t as_ms(std::chrono::milliseconds limit) {
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, limit.count()));
}

std::string address_text(const ENetAddress& address) {
    std::array<char, 64> ip{};
    if (enet_address_get_host_ip(&address, ip.data(), ip.size()) != 0) {
        return "?:" + std::to_string(address.port);
    }
    return std::string{ip.data()} + ":" + std::to_string(address.port);
}

// The limit of 0 leaves ENet's default for that value in place.
void tune(ENetPeer* peer) {
    enet_peer_timeout(peer, 0, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
    enet_peer_ping_interval(peer, PING_INTERVAL_MS);
    // The transport's throttle narrows what may be in flight whenever a round trip runs longer
    // than the one before; a match sends little and steadily, so the whole window stays open.
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                 ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

// ENet owns the packet once it is queued, and frees it after sending. If queueing fails it still
// belongs to the caller, so it is destroyed here; the message is then dropped without a report.
void send_to(ENetPeer* peer, std::span<const std::uint8_t> bytes,
             enet_uint8 channel = RELIABLE_CHANNEL) {
    const enet_uint32 flags =
        channel == RELIABLE_CHANNEL ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (packet != nullptr && enet_peer_send(peer, channel, packet) != 0) {
        enet_packet_destroy(packet);
    }
}

void send_to(ENetPeer* peer, const Message& message) {
    send_to(peer, encode(message));
}

} // namespace

// Takes over the host, which the destructor frees. Arrivals has one entry for each of a host's
// places; for a joiner it stays empty, so drop_silent has nothing to do there.
EnetLink::EnetLink(ENetHost* host, bool is_host)
    : host_(host), is_host_(is_host), last_heard_(std::chrono::steady_clock::now()),
      arrivals_(is_host ? host->peerCount : 0) {
    host_->maximumPacketSize = ENET_PACKET_LIMIT;
    // ENet calls this hook for each datagram it receives and discards the datagram when the hook
    // returns 1.
    host_->intercept = swallow_punches;
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, RECEIVE_BUFFER_BYTES); // at best
    // Read back from the socket, because a request for port 0 lets the system pick one.
    ENetAddress bound{};
    if (enet_socket_get_address(host_->socket, &bound) == 0) {
        port_ = bound.port;
    }
}

// Frees all connections with the host, so peer_ and server_ are invalid afterwards. The other side
// is not told; that takes a close beforehand.
EnetLink::~EnetLink() {
    enet_host_destroy(host_);
}

std::variant<std::unique_ptr<Link>, std::string> Link::listen(std::uint16_t port) {
    if (!start_enet()) {
        return std::string{"the network library could not start"};
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    // Room for a match server's channel beside the match's own.
    ENetHost* host = enet_host_create(&address, HOST_PEERS, SERVER_CHANNELS, 0, 0);
    if (host == nullptr) {
        return "cannot listen on port " + std::to_string(port) + " (in use?)";
    }
    return std::make_unique<EnetLink>(host, true);
}

// Has three outcomes: the link once connected, a message when that fails, or monostate when go_on
// asks to stop.
std::variant<std::unique_ptr<Link>, std::string, std::monostate>
Link::connect(const std::string& host_name, std::uint16_t port, std::chrono::milliseconds limit,
              const GoOn& go_on) {
    if (!start_enet()) {
        return std::string{"the network library could not start"};
    }
    ENetAddress address{};
    if (enet_address_set_host(&address, host_name.c_str()) != 0) {
        return "cannot find host '" + host_name + "'";
    }
    address.port = port;
    // Without an address the system picks the local port, and the one place is for the peer being
    // joined.
    ENetHost* host = enet_host_create(nullptr, 1, CHANNELS, 0, 0);
    if (host == nullptr) {
        return std::string{"cannot open a network socket"};
    }
    // Made before the connection stands, so that every return below frees the host through the
    // link.
    auto link = std::make_unique<EnetLink>(host, false);
    // Only starts the handshake; it proceeds inside enet_host_service, which reports its success
    // as a CONNECT event.
    ENetPeer* peer = enet_host_connect(host, &address, CHANNELS, 0);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (peer != nullptr && std::chrono::steady_clock::now() < until) {
        ENetEvent event{};
        const int got = enet_host_service(host, &event, as_ms(CONNECT_SLICE));
        if (got < 0) {
            break;
        }
        if (got > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
            link->take_peer(peer);
            return std::unique_ptr<Link>(std::move(link));
        }
        if (got > 0 && event.type != ENET_EVENT_TYPE_RECEIVE) {
            break; // turned away before connecting
        }
        if (got > 0) {
            enet_packet_destroy(event.packet);
        }
        // Asked after each slice without a result, so a wish to stop is noticed within about 100
        // ms. An empty go_on means the wait runs to its limit.
        if (go_on && !go_on()) {
            return std::monostate{};
        }
    }
    return "no answer from " + host_name + ":" + std::to_string(port);
}

// The clock starts anew here because last_heard_ dates from the link's creation. A host that
// listened for a minute would otherwise declare its new peer lost at the first receive.
void EnetLink::take_peer(ENetPeer* peer) {
    peer_ = peer;
    tune(peer);
    last_heard_ = std::chrono::steady_clock::now();
}

std::string EnetLink::peer_address() const {
    return peer_ == nullptr ? std::string{"nobody"} : address_text(peer_->address);
}

// Gives ENet a measured round trip in place of its cautious starting value, which decides how soon
// it resends lost packets. For 30400 microseconds it sets 30 ms with a variance of 16. The least
// is 1 ms, so a very fast local link does not yield 0.
void EnetLink::expect_round_trip(std::chrono::microseconds round_trip) {
    if (peer_ != nullptr) {
        const auto ms =
            static_cast<enet_uint32>(std::max<std::int64_t>(1, round_trip.count() / 1000));
        peer_->roundTripTime = ms;
        peer_->lastRoundTripTime = ms;
        peer_->roundTripTimeVariance = ms / 2 + 1;
        peer_->lastRoundTripTimeVariance = ms / 2 + 1;
    }
}

void EnetLink::send_quick(const Message& message) {
    if (peer_ != nullptr) {
        send_to(peer_, encode(message), QUICK_CHANNEL);
        // Sends at once; otherwise the message would sit in the queue until the next wait services
        // the host.
        enet_host_flush(host_);
    }
}

void EnetLink::send_bytes(std::span<const std::uint8_t> bytes) {
    if (peer_ != nullptr) {
        send_to(peer_, bytes);
        enet_host_flush(host_);
    }
}

// Only a well-formed Hello is answered with a reason, but the connection is ended in any case. The
// disconnect is the delayed kind, so that the queued refusal goes out first.
void EnetLink::refuse_intruder(ENetPeer* intruder, std::span<const std::uint8_t> bytes) {
    auto decoded = decode(bytes);
    if (std::holds_alternative<Message>(decoded) &&
        std::holds_alternative<Hello>(std::get<Message>(decoded))) {
        std::fprintf(stderr, "klot: refused a second player from %s: a match is running\n",
                     address_text(intruder->address).c_str());
        send_to(intruder, Refuse{RefuseReason::match_running, ""});
    }
    enet_peer_disconnect_later(intruder, 0);
}

// Returns the peer's next message, Closed when it is gone, or Silence when the limit passes. Even
// a limit of 0 services the host once, so messages already waiting are picked up.
Received EnetLink::receive(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        drop_silent();
        const auto now = std::chrono::steady_clock::now();
        if (peer_ != nullptr && now - last_heard_ > LOST_AFTER) {
            enet_peer_reset(peer_); // no goodbye to wait for
            peer_ = nullptr;
            return Closed{};
        }
        // Rounded up: a wait cut to 0 ms would poll the socket over and over until the end.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        ENetEvent event{};
        const int got = enet_host_service(host_, &event, as_ms(std::min(left, SWEEP_SLICE)));
        if (got <= 0) {
            if (std::chrono::steady_clock::now() >= until) {
                return Silence{};
            }
            continue;
        }
        // When the match is relayed, the server is the peer too. Then only messages on its own
        // channel are taken out here, while match messages and a lost connection go on to the
        // cases below.
        if (server_ != nullptr && event.peer == server_ &&
            (peer_ != server_ ||
             (event.type == ENET_EVENT_TYPE_RECEIVE && event.channelID == SERVER_CHANNEL))) {
            settle_with_server(event); // the server's own word, or its goodbye after pairing
            continue;
        }
        const bool from_peer = event.peer == peer_;
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            // A host without a peer takes whoever connects first. A later arrival keeps its place
            // until it sends something or its time runs out.
            if (peer_ == nullptr && is_host_) {
                take_peer(event.peer);
                return Silence{}; // the caller sees the new peer before its first message
            }
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (from_peer) {
                peer_ = nullptr;
                return Closed{};
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE: {
            const std::span<const std::uint8_t> bytes{event.packet->data, event.packet->dataLength};
            // Silence doubles as the mark that there is nothing to hand on, so after a stranger's
            // message the loop keeps waiting.
            Received result = Silence{};
            if (!from_peer) {
                refuse_intruder(event.peer, bytes);
            } else {
                // Renewed before decoding, so a malformed message still shows that the peer is
                // there.
                last_heard_ = std::chrono::steady_clock::now();
                auto decoded = decode(bytes);
                if (auto* error = std::get_if<DecodeError>(&decoded)) {
                    result = Malformed{error->reason};
                } else {
                    result = std::get<Message>(std::move(decoded));
                }
            }
            enet_packet_destroy(event.packet);
            if (!std::holds_alternative<Silence>(result)) {
                return result;
            }
            break;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
}

// Forgets the peer at once, though ENet still delivers the refusal and the goodbye while the host
// is serviced. The place is free for another peer from here on.
void EnetLink::refuse_peer(const Refuse& refuse) {
    if (peer_ == nullptr) {
        return;
    }
    send_to(peer_, refuse);
    enet_peer_disconnect_later(peer_, 0);
    enet_host_flush(host_);
    peer_ = nullptr;
}

// ENet reuses places, so the slot alone may point to somebody who came later. The connection
// number has to match as well, or the player counts as gone.
ENetPeer* EnetLink::find(const PlayerId& player) const {
    if (player.slot >= host_->peerCount) {
        return nullptr;
    }
    ENetPeer* peer = &host_->peers[player.slot];
    const bool same =
        peer->state != ENET_PEER_STATE_DISCONNECTED && peer->connectID == player.connection;
    return same ? peer : nullptr;
}

// Notes when each connection was first seen and resets those not admitted after 2 seconds. A
// changed connection number means the place has a new owner, whose time starts again. Waits call
// this at least about every 100 ms, so a silent one goes after roughly 2.1 seconds.
void EnetLink::drop_silent() {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t slot = 0; slot < arrivals_.size(); ++slot) {
        ENetPeer* peer = &host_->peers[slot];
        std::optional<Arrival>& arrival = arrivals_[slot];
        if (peer == peer_ || peer == server_ || peer->state == ENET_PEER_STATE_DISCONNECTED) {
            arrival.reset();
        } else if (!arrival || arrival->connection != peer->connectID) {
            arrival = Arrival{now, peer->connectID, false};
        } else if (!arrival->admitted && now - arrival->at > SILENT_LIMIT) {
            enet_peer_reset(peer); // nothing to say goodbye to
            arrival.reset();
        }
    }
}

// Reports whatever any connection does, one event a call, or nothing at the limit. It is for
// hosts: arrivals_ is empty on a joiner, and the disconnect case looks a slot up in it.
std::optional<PlayerEvent> EnetLink::receive_any(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        drop_silent();
        punch();
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        ENetEvent event{};
        const int got = enet_host_service(host_, &event, as_ms(std::min(left, SWEEP_SLICE)));
        if (got <= 0 || event.peer == nullptr) {
            if (std::chrono::steady_clock::now() >= until) {
                return std::nullopt;
            }
            continue;
        }
        if (server_ != nullptr && event.peer == server_) {
            if (std::optional<PlayerEvent> relayed = from_server(event)) {
                return relayed;
            }
            continue;
        }
        // The place's index in the host's array; find goes the other way, from slot to peer.
        const auto slot = static_cast<std::size_t>(event.peer - host_->peers);
        PlayerEvent heard{{slot, event.peer->connectID}, Joined{}};
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            // Sets the timings only. The newcomer is not the peer until choose takes it.
            tune(event.peer);
            return heard;
        case ENET_EVENT_TYPE_DISCONNECT:
            // The transport has forgotten which connection it was; the host has not.
            heard.player.connection = arrivals_[slot] ? arrivals_[slot]->connection : 0;
            heard.what = Closed{};
            return heard;
        case ENET_EVENT_TYPE_RECEIVE: {
            auto decoded = decode({event.packet->data, event.packet->dataLength});
            // Freed before the result is used, so what decode returns must not point into the
            // packet.
            enet_packet_destroy(event.packet);
            if (auto* error = std::get_if<DecodeError>(&decoded)) {
                heard.what = Malformed{error->reason};
            } else {
                heard.what = std::get<Message>(std::move(decoded));
            }
            return heard;
        }
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
}

// Does nothing if the player has left in the meantime, so callers need not check first.
void EnetLink::send_to_player(const PlayerId& player, const Message& message) {
    if (ENetPeer* peer = find(player)) {
        send_to(peer, message);
        enet_host_flush(host_);
    }
}

void EnetLink::refuse_player(const PlayerId& player, const Refuse& refuse) {
    if (ENetPeer* peer = find(player)) {
        send_to(peer, refuse);
        enet_peer_disconnect_later(peer, 0);
        enet_host_flush(host_);
    }
}

// Exempts the connection from the time limit in drop_silent. An admission meant for an earlier
// owner of the slot is ignored.
void EnetLink::admit(const PlayerId& player) {
    if (player.slot < arrivals_.size() && arrivals_[player.slot] &&
        arrivals_[player.slot]->connection == player.connection) {
        arrivals_[player.slot]->admitted = true;
    }
}

// Makes the player the peer of the match. If that player is reached through the server, the
// server's connection stays open, because it carries the match.
void EnetLink::choose(const PlayerId& player) {
    if (ENetPeer* peer = find(player)) {
        take_peer(peer);
        if (server_ != nullptr && peer != server_) {
            enet_peer_disconnect_later(server_, 0); // a direct path: the server is done
            server_ = nullptr;
        }
    }
}

std::string EnetLink::address_of(const PlayerId& player) const {
    ENetPeer* peer = find(player);
    return peer == nullptr ? std::string{"nobody"} : address_text(peer->address);
}

// Queues the goodbye behind messages still unsent, then services the host until the peer confirms
// or the limit passes. Messages arriving meanwhile are freed unread.
void EnetLink::close(std::chrono::milliseconds limit) {
    if (server_ != nullptr && server_ != peer_) {
        enet_peer_disconnect_later(server_, 0);
    }
    server_ = nullptr;
    if (peer_ == nullptr) {
        return;
    }
    enet_peer_disconnect_later(peer_, 0);
    const auto until = std::chrono::steady_clock::now() + limit;
    ENetEvent event{};
    while (std::chrono::steady_clock::now() < until && enet_host_service(host_, &event, 20) >= 0) {
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == peer_) {
            break;
        }
        event = {};
    }
    peer_ = nullptr;
}

// Counts whole datagrams to all connections, the transport's own bytes included, and not just the
// match's messages.
std::uint64_t EnetLink::bytes_sent() const {
    return host_->totalSentData;
}

std::uint64_t EnetLink::bytes_received() const {
    return host_->totalReceivedData;
}

} // namespace klot::session::net
