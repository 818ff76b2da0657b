/*
 * Brings pairs of players together over ENet and, when a web port is given, over WebSocket, and
 * carries their traffic when they need a relay. Both transports feed the same path: connected
 * gives a newcomer an id, received sends its packets to control or relayed, and let_go removes it.
 * The rendezvous object decides on codes, pairs and forwarding, while this code keeps the tables
 * that map connections to ids and back. Those tables must change together, or an event could reach
 * a client that is gone. The owner calls serve repeatedly, then close to say goodbye.
 */
#include "server/match_server.h"

#include <vector>

#include <enet/enet.h>

#include "session/net/enet_support.h"
#include "session/net/protocol.h"

namespace klot::server {

namespace {

namespace net = session::net;

// A client has this long after it connects to ask for a code or a match.
constexpr std::chrono::seconds QUIET_LIMIT{5};
// More of the server's own messages than any player needs: one asks, one may ask to relay.
constexpr int MOST_CONTROL_MESSAGES = 8;
// Upper spacing of the expiry checks, so a client may outstay its limit by about this much.
constexpr std::chrono::milliseconds SWEEP_EVERY{250};
// Room for any message and a little over, so an oversized one is still seen and dropped.
constexpr std::size_t PACKET_LIMIT = 4096;
constexpr int RECEIVE_BUFFER_BYTES = 8 * 1024 * 1024;
// Also the highest channel that relayed accepts for match traffic.
constexpr enet_uint8 QUICK_CHANNEL = 1;
// Bounds one wait inside close, so that its time limit is looked at again soon.
constexpr std::chrono::milliseconds GOODBYE_SLICE{20};

Time now() {
    return std::chrono::steady_clock::now();
}

void send_packet(ENetPeer* peer, enet_uint8 channel, std::span<const std::uint8_t> bytes) {
    // Quick packets may be lost or overtaken and are not sent again; those on other channels
    // arrive reliably and in order.
    const enet_uint32 flags =
        channel == QUICK_CHANNEL ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    // A successful send hands the packet to ENet, which frees it. After a failed one it still
    // belongs to this function.
    if (packet != nullptr && enet_peer_send(peer, channel, packet) != 0) {
        enet_packet_destroy(packet);
    }
}

} // namespace

MatchServer::MatchServer(ENetHost* host, const ServerOptions& options,
                         std::function<std::uint64_t()> random)
    : host_(host), options_(options), rendezvous_(options.limits, std::move(random)),
      next_sweep_(now()) {
    host_->maximumPacketSize = PACKET_LIMIT;
    // ENet itself refuses connections from one address beyond this number, so they do not reach
    // connected.
    host_->duplicatePeers = options.clients_per_address;
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, RECEIVE_BUFFER_BYTES); // at best
    // Asks the socket for its real port, since binding to port 0 lets the system choose one.
    ENetAddress bound{};
    if (enet_socket_get_address(host_->socket, &bound) == 0) {
        port_ = bound.port;
    }
}

MatchServer::~MatchServer() {
    enet_host_destroy(host_);
}

std::variant<std::unique_ptr<MatchServer>, std::string>
MatchServer::open(const ServerOptions& options, std::function<std::uint64_t()> random) {
    if (!net::start_enet()) {
        return std::string{"the network library could not start"};
    }
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, options.bind.c_str()) != 0) {
        return "'" + options.bind + "' is not an IPv4 address";
    }
    address.port = options.port;
    // The two zeros leave incoming and outgoing bandwidth unlimited.
    ENetHost* host = enet_host_create(&address, options.most_clients, net::SERVER_CHANNELS, 0, 0);
    if (host == nullptr) {
        return "cannot listen on " + options.bind + ":" + std::to_string(options.port) +
               " (in use?)";
    }
    // From here the server owns the host, so the early return on a web failure below also closes
    // the ENet socket through the destructor.
    std::unique_ptr<MatchServer> server(new MatchServer(host, options, std::move(random)));
    if (options.web_port) {
        const WebLimits limits{options.most_clients, options.clients_per_address,
                               static_cast<int>(QUIET_LIMIT.count()),
                               static_cast<int>(options.web_hangup.count())};
        auto web = WebSocketListener::open(options.bind, *options.web_port, limits,
                                           server->rendezvous_.counts());
        if (auto* failure = std::get_if<std::string>(&web)) {
            return std::move(*failure);
        }
        server->web_ = std::get<std::unique_ptr<WebSocketListener>>(std::move(web));
        // With a web listener, serve sleeps in the listener and polls ENet without waiting. The
        // listener therefore has to know ENet's socket too, or native players' packets would sit
        // until the wait ran out.
        server->web_->watch(host->socket);
    }
    return server;
}

std::optional<std::uint16_t> MatchServer::web_port() const {
    return web_ ? std::optional{web_->port()} : std::nullopt;
}

void MatchServer::serve(std::chrono::milliseconds slice) {
    const auto until = now() + slice;
    for (auto at = now(); at < until; at = now()) {
        if (at >= next_sweep_) {
            sweep(at);
            next_sweep_ = at + SWEEP_EVERY;
        }
        // Waits until the slice ends or the next sweep is due, whichever is sooner. Rounding up
        // matters: 0.4 ms left becomes 1 ms, where rounding down would give 0 and spin the loop.
        // The value is positive here, because both times lie after at.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(std::min(until, next_sweep_) - at);
        if (!web_) {
            serve_enet(left);
            continue;
        }
        wait_for_traffic(left);
        serve_enet(std::chrono::milliseconds(0));
        serve_web();
        enet_host_flush(host_); // what browsers sent goes on now, not at the next wake
    }
}

void MatchServer::wait_for_traffic(std::chrono::milliseconds limit) {
    web_->wait_and_serve(limit);
}

void MatchServer::serve_enet(std::chrono::milliseconds wait) {
    ENetEvent event{};
    auto timeout = static_cast<enet_uint32>(wait.count());
    // The loop ends on 0, when nothing more is waiting, and on a negative result, which is an
    // error.
    while (enet_host_service(host_, &event, timeout) > 0) {
        timeout = 0; // then whatever else has arrived, without waiting
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            Client client;
            client.peer = event.peer;
            client.address = PublicAddress{event.peer->address.host, event.peer->address.port};
            connected(client, now());
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
            // A client that was let go is no longer in by_peer_, though its peer may still deliver
            // packets until the disconnect completes. Those are ignored, but the packet must be
            // destroyed either way.
            if (const auto found = by_peer_.find(event.peer); found != by_peer_.end()) {
                received(found->second, event.channelID,
                         {event.packet->data, event.packet->dataLength}, now());
            }
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (const auto found = by_peer_.find(event.peer); found != by_peer_.end()) {
                const ClientId client = found->second;
                by_peer_.erase(found);
                // The peer is already disconnected, so it is cleared before let_go, which would
                // otherwise ask ENet to disconnect it again.
                clients_.at(client).peer = nullptr;
                let_go(client);
            }
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
        event = {};
    }
}

void MatchServer::serve_web() {
    for (WebEvent& event : web_->take_events()) {
        if (event.kind == WebEvent::Kind::opened) {
            Client client;
            client.web = event.connection;
            client.address = event.from;
            connected(client, now());
            continue;
        }
        const auto found = by_web_.find(event.connection);
        // An earlier event in this same batch may have let this client go, directly or along with
        // its partner.
        if (found == by_web_.end()) {
            continue;
        }
        const ClientId client = found->second;
        if (event.kind == WebEvent::Kind::packet) {
            received(client, event.channel, event.bytes, now());
        } else {
            by_web_.erase(found);
            // Zero stands for no web connection and keeps let_go from closing one that has already
            // ended.
            clients_.at(client).web = 0;
            let_go(client);
        }
    }
}

void MatchServer::connected(Client client, Time at) {
    // Ids count upwards and are not handed out again when a client leaves, so a stale id finds
    // nothing instead of a newer client.
    const ClientId id = next_client_++;
    client.quiet_until = at + QUIET_LIMIT;
    if (client.peer != nullptr) {
        by_peer_[client.peer] = id;
    } else {
        by_web_[client.web] = id;
    }
    clients_[id] = client;
}

void MatchServer::received(ClientId client, std::uint8_t channel,
                           std::span<const std::uint8_t> bytes, Time at) {
    if (!clients_.contains(client)) {
        return; // let go while its packets were on their way
    }
    // The server's own messages have their own channel; what comes on the others is meant for the
    // other player.
    if (channel == net::SERVER_CHANNEL) {
        control(client, bytes, at);
    } else {
        relayed(client, channel, bytes, at);
    }
}

void MatchServer::control(ClientId client, std::span<const std::uint8_t> bytes, Time at) {
    Client& from = clients_.at(client);
    // Counted before decoding, so malformed messages use up the allowance too. The eighth message
    // is still handled and the ninth ends the connection. After let_go the reference from is
    // dangling, hence the immediate return.
    if (++from.messages > MOST_CONTROL_MESSAGES) {
        ++rendezvous_.counts().malformed;
        let_go(client);
        return;
    }
    auto decoded = net::decode_server(bytes);
    if (!std::holds_alternative<net::ServerMessage>(decoded)) {
        // One unreadable message is counted and dropped, but the client stays connected.
        ++rendezvous_.counts().malformed;
        return;
    }
    const net::ServerMessage& message = std::get<net::ServerMessage>(decoded);
    if (const auto* offer = std::get_if<net::Offer>(&message)) {
        // Set before the version check, so even a refused request exempts the client from the
        // quiet limit in sweep.
        from.asked = true;
        if (offer->protocol != net::SERVER_PROTOCOL_VERSION) {
            send_control(client, net::Denied{ServerRefusal::other_protocol});
            return;
        }
        auto granted = rendezvous_.offer(client, from.address, at);
        if (const auto* code = std::get_if<std::string>(&granted)) {
            // The message carries the lifetime in 16 bits, so the configured count must not exceed
            // 65535.
            const auto lifetime = static_cast<std::uint16_t>(options_.limits.code_lifetime.count());
            send_control(client, net::Granted{*code, lifetime});
        } else {
            send_control(client, net::Denied{std::get<ServerRefusal>(granted)});
        }
    } else if (const auto* seek = std::get_if<net::Seek>(&message)) {
        from.asked = true;
        if (seek->protocol != net::SERVER_PROTOCOL_VERSION) {
            send_control(client, net::Denied{ServerRefusal::other_protocol});
            return;
        }
        // A successful seek answers both players through paired; a refusal goes to the seeker
        // alone.
        auto pair = rendezvous_.seek(client, from.address, seek->code, at);
        if (const auto* made = std::get_if<Paired>(&pair)) {
            paired(*made);
        } else {
            send_control(client, net::Denied{std::get<ServerRefusal>(pair)});
        }
    } else if (std::holds_alternative<net::WantRelay>(message)) {
        // When the rendezvous grants no relay, the request gets no answer. When it does, both
        // players are told, because both have to switch to sending through the server.
        if (auto both = rendezvous_.relay(client)) {
            send_control(both->first, net::Relaying{});
            send_control(both->second, net::Relaying{});
        }
    } else {
        ++rendezvous_.counts().malformed; // a message only a server sends
    }
}

void MatchServer::paired(const Paired& pair) {
    // A browser cannot open a direct path: a match with one is carried from the start.
    const bool on_web = clients_.at(pair.host).web != 0 || clients_.at(pair.joiner).web != 0;
    if (options_.always_relay || on_web) {
        // The relay is set up before either player hears of it, so that their first match packets
        // can already be forwarded.
        rendezvous_.relay(pair.host);
        send_control(pair.host, net::Relaying{});
        send_control(pair.joiner, net::Relaying{});
        return;
    }
    // The addresses are crossed: the host learns where the joiner is and the joiner where the host
    // is, so each can try to reach the other directly.
    send_control(pair.host, net::PeerAt{pair.joiner_address});
    send_control(pair.joiner, net::PeerAt{pair.host_address});
}

void MatchServer::relayed(ClientId client, std::uint8_t channel,
                          std::span<const std::uint8_t> bytes, Time at) {
    // Only what the other player would take: a whole, well-formed message of the match.
    if (channel > QUICK_CHANNEL || !std::holds_alternative<net::Message>(net::decode(bytes))) {
        ++rendezvous_.counts().malformed;
        return;
    }
    // The rendezvous names the receiver from the sender's id and is given the size and time of the
    // packet. If it names nobody, the packet is dropped without being counted here as malformed.
    const std::optional<ClientId> to = rendezvous_.forward(client, bytes.size(), at);
    if (!to) {
        return;
    }
    // The original bytes go on unchanged and on the same channel, so quick messages stay quick and
    // reliable ones reliable. The two players may be on different transports.
    send_to(*to, channel, bytes);
}

void MatchServer::send_control(ClientId client, const net::ServerMessage& message) {
    send_to(client, net::SERVER_CHANNEL, net::encode_server(message));
}

void MatchServer::send_to(ClientId client, std::uint8_t channel,
                          std::span<const std::uint8_t> bytes) {
    // The receiver may have been let go in the meantime; sending to it then does nothing.
    const auto found = clients_.find(client);
    if (found == clients_.end()) {
        return;
    }
    if (found->second.peer != nullptr) {
        send_packet(found->second.peer, channel, bytes);
    } else if (found->second.web != 0) {
        web_->send(found->second.web, channel, bytes);
    }
}

// Safe to call with an id that is already gone, which sweep and the recursion below rely on. The
// client is erased before its partner is handled, so a call that came back to it would return at
// once.
void MatchServer::let_go(ClientId client) {
    const auto found = clients_.find(client);
    if (found == clients_.end()) {
        return;
    }
    if (ENetPeer* peer = found->second.peer) {
        by_peer_.erase(peer);
        // ENet sends what is already queued before it disconnects, so a refusal queued just before
        // is not cut off.
        enet_peer_disconnect_later(peer, 0);
    }
    if (const WebConnection web = found->second.web; web != 0) {
        by_web_.erase(web);
        web_->close(web);
    }
    clients_.erase(found);
    if (const std::optional<ClientId> partner = rendezvous_.leave(client)) {
        let_go(*partner); // a relayed match ends for both; a pair not yet started goes too
    }
}

void MatchServer::sweep(Time at) {
    for (const ClientId client : rendezvous_.expire(at)) {
        let_go(client);
    }
    // Ids are gathered first because let_go erases from clients_, possibly the partner's entry as
    // well, which would break an iteration in progress. A partner that is also in the list is
    // simply not found the second time.
    std::vector<ClientId> quiet;
    for (const auto& [id, client] : clients_) {
        if (!client.asked && at >= client.quiet_until) {
            quiet.push_back(id);
        }
    }
    for (const ClientId client : quiet) {
        let_go(client);
    }
}

// Asks every client to disconnect, then keeps the network running until they are gone or the limit
// passes. Events are discarded and the client tables stay as they are, so this belongs at the end,
// after the last serve.
void MatchServer::close(std::chrono::milliseconds limit) {
    for (auto& [id, client] : clients_) {
        if (client.peer != nullptr) {
            enet_peer_disconnect_later(client.peer, 0);
        }
    }
    if (web_) {
        web_->close_all();
    }
    const auto until = now() + limit;
    const auto open = [this] {
        return host_->connectedPeers > 0 || (web_ && web_->connections() > 0);
    };
    while (now() < until && open()) {
        if (web_) {
            wait_for_traffic(GOODBYE_SLICE);
            // The events are taken and dropped so that they do not pile up during the wait.
            web_->take_events();
        }
        ENetEvent event{};
        // With a web listener the pause has already happened above, so ENet is just polled;
        // without one, this call is what keeps the loop from spinning.
        while (enet_host_service(host_, &event, web_ ? 0 : GOODBYE_SLICE.count()) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                // Late packets are no longer relayed, but they still have to be freed.
                enet_packet_destroy(event.packet);
            }
            event = {};
        }
    }
}

} // namespace klot::server
