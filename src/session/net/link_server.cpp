// The link's part in matches made through a match server: the host's code, the joiner's way
// to the host (a direct path through both routers, else the server), and the punches that
// open the routers.
#include <algorithm>

#include <enet/enet.h>

#include "session/net/enet_link.h"
#include "session/net/enet_support.h"

namespace klot::session::net {

namespace {

constexpr std::size_t JOINER_PEERS = 2; // the server and the host
// A router forgets a path that carries nothing for long; punches keep it open meanwhile.
constexpr std::chrono::milliseconds PUNCH_EVERY{100};
// Each PeerAt message opens a fresh window of this length. It outlasts the joiner's whole direct
// attempt, which is at most 250 ms of head start and 3 s of connecting.
constexpr std::chrono::seconds PUNCH_FOR{8};
// The host's first punches go out before the joiner knocks.
constexpr std::chrono::milliseconds HEAD_START{250};
// Past this with no direct path, the server carries the match.
constexpr std::chrono::milliseconds DIRECT_LIMIT{3000};
// Counted from the moment the joiner asks for the relay, apart from the limit given to join.
constexpr std::chrono::milliseconds RELAY_LIMIT{5000};
// The longest single wait inside ENet, so go_on is asked again and a due punch goes out even when
// nothing arrives.
constexpr std::chrono::milliseconds SLICE{50};
constexpr enet_uint8 CONTROL = SERVER_CHANNEL;

using Clock = std::chrono::steady_clock;

// ENet owns the packet only once enet_peer_send succeeds, so a refused one is destroyed here. A
// failure isn't reported: the caller notices it as an answer that doesn't come.
void send_control(ENetPeer* peer, const ServerMessage& message) {
    const std::vector<std::uint8_t> bytes = encode_server(message);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet != nullptr && enet_peer_send(peer, CONTROL, packet) != 0) {
        enet_packet_destroy(packet);
    }
}

// Gives nothing for other event types, other channels and bytes that do not decode. The packet
// stays the caller's to destroy, after this call, since the decoder reads straight from its data.
std::optional<ServerMessage> read_control(const ENetEvent& event) {
    if (event.type != ENET_EVENT_TYPE_RECEIVE || event.channelID != CONTROL) {
        return std::nullopt;
    }
    auto decoded = decode_server({event.packet->data, event.packet->dataLength});
    auto* message = std::get_if<ServerMessage>(&decoded);
    return message != nullptr ? std::optional{std::move(*message)} : std::nullopt;
}

// Rounds up so that a last fraction of a millisecond still waits instead of spinning: 0.4 ms left
// gives 1, 2,000 ms gives 50, and a deadline already past gives 0, which makes ENet poll without
// waiting.
std::uint32_t slice_ms(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(left.count(), 0, SLICE.count()));
}

// Connects host to the server, waiting until the deadline; the peer, or null.
ENetPeer* reach_server(ENetHost* host, const ENetAddress& address, Clock::time_point until,
                       const GoOn& go_on, bool& given_up) {
    // Only starts the handshake; the service calls in the loop carry it out. It is null when the
    // host has no free peer slot, and then the loop is skipped.
    ENetPeer* server = enet_host_connect(host, &address, SERVER_CHANNELS, 0);
    while (server != nullptr && Clock::now() < until) {
        if (go_on && !go_on()) {
            // Both a stop by go_on and a failure return null; this flag is how the caller tells
            // them apart.
            given_up = true;
            return nullptr;
        }
        ENetEvent event{};
        const int got = enet_host_service(host, &event, slice_ms(until));
        if (got < 0) {
            break;
        }
        if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        } else if (got > 0 && event.peer == server) {
            // Any other event from this peer here is a disconnect, meaning refused or timed out.
            // ENet has already reset the peer by then, so it is not reset again.
            return event.type == ENET_EVENT_TYPE_CONNECT ? server : nullptr;
        } else if (got > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
            enet_peer_reset(event.peer); // no player comes before the code
        }
    }
    if (server != nullptr) {
        // Reached on a timeout or a service error: frees the slot at once, without a goodbye to
        // the server.
        enet_peer_reset(server);
    }
    return nullptr;
}

} // namespace

// Gives the server's grant, a text saying what failed, or monostate when go_on ended the wait. The
// limit covers connecting and the answer together, as both count towards the same deadline.
std::variant<Granted, std::string, std::monostate>
EnetLink::offer_through(const std::string& server, std::uint16_t port,
                        std::chrono::milliseconds limit, const GoOn& go_on) {
    ENetAddress address{};
    if (enet_address_set_host(&address, server.c_str()) != 0) {
        return "cannot find the match server '" + server + "'";
    }
    address.port = port;
    const auto until = Clock::now() + limit;
    bool given_up = false;
    server_ = reach_server(host_, address, until, go_on, given_up);
    if (given_up) {
        return std::monostate{};
    }
    if (server_ == nullptr) {
        return "no answer from the match server " + server_text(server, port);
    }
    send_control(server_, Offer{});
    enet_host_flush(host_);
    std::optional<ServerMessage> answer = server_answer(until, go_on);
    // An empty answer can mean a stop or a timeout, so go_on is asked again before the answer is
    // judged.
    if (go_on && !go_on()) {
        return std::monostate{};
    }
    auto offered = offer_answer(answer ? &*answer : nullptr, server, port);
    if (auto* granted = std::get_if<Granted>(&offered)) {
        return *granted;
    }
    return std::get<std::string>(offered);
}

// Waits for the next readable control message, sending punches as they fall due. It returns
// nothing on the deadline, a stop, a lost server or an opened direct path; a lost server also
// leaves server_ null, which callers check before sending again.
std::optional<ServerMessage> EnetLink::server_answer(Clock::time_point until, const GoOn& go_on,
                                                     ENetPeer* direct) {
    while (server_ != nullptr && Clock::now() < until && (!go_on || go_on())) {
        punch();
        ENetEvent event{};
        const int got = enet_host_service(host_, &event, slice_ms(until));
        if (got <= 0) {
            continue;
        }
        if (direct != nullptr && event.peer == direct && event.type == ENET_EVENT_TYPE_CONNECT) {
            return std::nullopt; // the direct path opened
        }
        if (event.peer != server_) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                enet_packet_destroy(event.packet);
            }
            continue;
        }
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            // ENet resets a peer when it reports the disconnect, so the pointer must not be used
            // for sending after this.
            server_ = nullptr;
            break;
        }
        std::optional<ServerMessage> message = read_control(event);
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        }
        if (message) {
            return message;
        }
    }
    return std::nullopt;
}

void EnetLink::punch() {
    const auto now = Clock::now();
    // Callers may call this as often as they like: without a target, after the window or before
    // the next due time it does nothing.
    if (!punch_to_ || now >= punch_until_ || now < next_punch_) {
        return;
    }
    // Counted from now and not from the last due time, so a late call sends one punch and not a
    // burst to catch up.
    next_punch_ = now + PUNCH_EVERY;
    ENetAddress to{};
    // Both values are copied unchanged, so ip must be in network byte order and port in host byte
    // order, as ENetAddress holds them.
    to.host = punch_to_->ip;
    to.port = punch_to_->port;
    const auto bytes = punch_datagram();
    ENetBuffer buffer{};
    buffer.data = const_cast<std::uint8_t*>(bytes.data()); // the library's buffers are not const
    buffer.dataLength = bytes.size();
    // Goes out raw, beside ENet's protocol but through its own socket, because a router opens the
    // path for the port that sent the datagram. The result is ignored: the next punch makes up for
    // a lost one.
    enet_socket_send(host_->socket, &to, &buffer, 1);
}

// Needs server_ to be set and the event to be from it. Takes over a received packet and destroys
// it at the end, after decoding.
std::optional<PlayerEvent> EnetLink::from_server(const ENetEvent& event) {
    const PlayerId player{static_cast<std::size_t>(server_ - host_->peers), server_->connectID};
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        server_ = nullptr;
        // Once the server carries the match, losing it is losing the other player; before that, no
        // player was on this connection.
        return relayed_ ? std::optional{PlayerEvent{player, Closed{}}} : std::nullopt;
    }
    if (event.type != ENET_EVENT_TYPE_RECEIVE) {
        return std::nullopt;
    }
    std::optional<PlayerEvent> heard;
    if (event.channelID == CONTROL) {
        std::optional<ServerMessage> message = read_control(event);
        if (const auto* peer = message ? std::get_if<PeerAt>(&*message) : nullptr) {
            punch_to_ = peer->address;
            punch_until_ = Clock::now() + PUNCH_FOR;
            // Due at once, so the call below punches now even if an earlier target had set a later
            // time.
            next_punch_ = Clock::now();
            punch();
        } else if (message && std::holds_alternative<Relaying>(*message) && !relayed_) {
            // The test above lets only the first such message through, so the other player is not
            // announced twice.
            relayed_ = true;
            punch_to_.reset();
            heard = PlayerEvent{player, Joined{}};
        }
    } else if (relayed_) {
        // Outside the control channel the server passes on the match's own messages, so they go
        // through the match decoder and count as the player's. Before the relay starts they are
        // dropped.
        auto decoded = decode({event.packet->data, event.packet->dataLength});
        if (auto* error = std::get_if<DecodeError>(&decoded)) {
            heard = PlayerEvent{player, Malformed{error->reason}};
        } else {
            heard = PlayerEvent{player, std::get<Message>(std::move(decoded))};
        }
    }
    enet_packet_destroy(event.packet);
    return heard;
}

void EnetLink::settle_with_server(const ENetEvent& event) {
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        server_ = nullptr;
    }
}

// On true, the direct peer carries the match and the server has been let go. On false, join turns
// to the server if it is still connected.
bool EnetLink::reach_directly(const PublicAddress& host, const GoOn& go_on) {
    punch_to_ = host;
    punch_until_ = Clock::now() + DIRECT_LIMIT;
    // If the wait below runs in full, punches are due from 250 ms to 3,000 ms after the start, and
    // the connection attempt runs from 250 ms to about 3,250 ms.
    next_punch_ = Clock::now() + HEAD_START;
    // Waits out the head start, taking in what the server says meanwhile.
    if (std::optional<ServerMessage> early = server_answer(Clock::now() + HEAD_START, go_on)) {
        if (std::holds_alternative<Relaying>(*early)) {
            return false;
        }
    }
    ENetAddress address{};
    address.host = host.ip;
    address.port = host.port;
    // Takes the second of the joiner's two slots, as the server still holds the first.
    ENetPeer* direct = enet_host_connect(host_, &address, 2, 0);
    const auto until = Clock::now() + DIRECT_LIMIT;
    while (direct != nullptr && Clock::now() < until && (!go_on || go_on())) {
        ENetEvent event{};
        const int got = enet_host_service(host_, &event, slice_ms(until));
        punch();
        if (got <= 0) {
            continue;
        }
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
        }
        if (event.peer == direct && event.type == ENET_EVENT_TYPE_CONNECT) {
            take_peer(direct);
            punch_to_.reset();
            enet_peer_disconnect_later(server_, 0);
            server_ = nullptr;
            return true;
        }
        if (event.peer == direct && event.type == ENET_EVENT_TYPE_DISCONNECT) {
            break; // turned away or given up by the transport
        }
        if (event.peer == server_ && event.type == ENET_EVENT_TYPE_DISCONNECT) {
            server_ = nullptr;
        }
    }
    // Drops an unfinished attempt, so that a late reply cannot bring up a direct connection beside
    // the relay.
    if (direct != nullptr && direct != peer_) {
        enet_peer_reset(direct);
    }
    punch_to_.reset();
    return false;
}

// Asks the server for the host by code, tries the direct path if given an address, then falls back
// to the relay. Gives the link, a text saying what failed, or monostate when go_on ended it.
std::variant<std::unique_ptr<Link>, std::string, std::monostate>
EnetLink::join(const std::string& server, std::uint16_t port, const std::string& code,
               std::chrono::milliseconds limit, const GoOn& go_on) {
    if (!start_enet()) {
        return std::string{"the network library could not start"};
    }
    ENetAddress address{};
    if (enet_address_set_host(&address, server.c_str()) != 0) {
        return "cannot find the match server '" + server + "'";
    }
    address.port = port;
    // No address is given, so the system picks the port; the zeros leave bandwidth unlimited.
    ENetHost* host = enet_host_create(nullptr, JOINER_PEERS, SERVER_CHANNELS, 0, 0);
    if (host == nullptr) {
        return std::string{"cannot open a network socket"};
    }
    auto link = std::make_unique<EnetLink>(host, false);
    // Covers connecting and the first answer only. The direct attempt and the relay have their own
    // limits, so with a limit of 10 s a join can take about 18.25 s: 10 + 0.25 + 3 + 5.
    const auto until = Clock::now() + limit;
    bool given_up = false;
    link->server_ = reach_server(host, address, until, go_on, given_up);
    if (given_up) {
        return std::monostate{};
    }
    if (link->server_ == nullptr) {
        return "no answer from the match server " + server_text(server, port);
    }
    send_control(link->server_, Seek{SERVER_PROTOCOL_VERSION, code});
    enet_host_flush(host);
    std::optional<ServerMessage> answer = link->server_answer(until, go_on);
    if (const auto* peer = answer ? std::get_if<PeerAt>(&*answer) : nullptr) {
        if (link->reach_directly(peer->address, go_on)) {
            return std::unique_ptr<Link>(std::move(link));
        }
        // The server may have gone during the direct attempt. The old PeerAt answer then stays and
        // leads to the last error below.
        if (link->server_ != nullptr) {
            send_control(link->server_, WantRelay{});
            enet_host_flush(host);
            // Replaces the first answer, so the checks below judge the reply about the relay.
            answer = link->server_answer(Clock::now() + RELAY_LIMIT, go_on);
        }
    }
    if (go_on && !go_on()) {
        return std::monostate{};
    }
    // Also met when the server offers the relay as its first answer, without a direct attempt.
    if (answer && std::holds_alternative<Relaying>(*answer)) {
        link->relayed_ = true;
        link->take_peer(link->server_);
        return std::unique_ptr<Link>(std::move(link));
    }
    if (const auto* denied = answer ? std::get_if<Denied>(&*answer) : nullptr) {
        return "the match server refused: " + describe(denied->reason);
    }
    // What is left is a timeout, a lost server or an answer of another kind.
    return "the match server " + server_text(server, port) + " found no way to the host";
}

std::variant<std::unique_ptr<Link>, std::string, std::monostate>
Link::join_through(const std::string& server, std::uint16_t port, const std::string& code,
                   std::chrono::milliseconds limit, const GoOn& go_on) {
    return EnetLink::join(server, port, code, limit, go_on);
}

} // namespace klot::session::net
