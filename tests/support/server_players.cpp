/*
 * Drives a match server and its clients from the test's own thread, with no thread or process for
 * either. Player speaks ENet and WebPlayer speaks WebSocket; the service method of each passes
 * incoming messages to the shared took, which separates the server's own messages from those
 * carried on other channels. Nothing moves unless pump runs, as it gives the server and the listed
 * players their turns. code_for and relayed_pair build on it to take players step by step from
 * connecting to a relayed match.
 */
#include "support/server_players.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "session/net/enet_support.h"
#include "session/net/protocol.h"

namespace klot::testing {

namespace net = session::net;
using std::chrono::milliseconds;

namespace {

// Yields 0, 7919, 15838 and so on. Each server opened below is handed a fresh one, so runs are
// repeatable.
struct CountingRandom {
    std::uint64_t next = 0;
    std::uint64_t operator()() { return next++ * 7919; }
};

} // namespace

void ServerPlayer::ask(const net::ServerMessage& message) {
    send(net::SERVER_CHANNEL, net::encode_server(message));
}

// std::get throws if the bytes do not decode to a ServerMessage, so a malformed one stops the
// test. carried and carried_on grow together: entry i of one is the message, entry i of the other
// its channel.
void ServerPlayer::took(std::uint8_t channel, Bytes bytes) {
    if (channel == net::SERVER_CHANNEL) {
        heard.push_back(std::get<net::ServerMessage>(net::decode_server(bytes)));
    } else {
        carried.push_back(std::move(bytes));
        carried_on.push_back(channel);
    }
}

// Binds to the given ip, so players can come from different addresses, with port 0 for any free
// port. enet_host_connect only begins the connection; connected turns true in a later service
// call, once the server has been served too.
Player::Player(const std::string& ip, std::uint16_t server_port) {
    ENetAddress bind{};
    enet_address_set_host_ip(&bind, ip.c_str());
    host_ = enet_host_create(&bind, 1, net::SERVER_CHANNELS, 0, 0);
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = server_port;
    server_ = enet_host_connect(host_, &to, net::SERVER_CHANNELS, 0);
}

Player::~Player() {
    enet_host_destroy(host_);
}

void Player::service() {
    ENetEvent event{};
    // A timeout of 0 never waits, so this handles what is there already and returns.
    while (enet_host_service(host_, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            connected = true;
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            closed = true;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            took(event.channelID,
                 Bytes(event.packet->data, event.packet->data + event.packet->dataLength));
            // A received packet belongs to the receiver, which must destroy it; took already has
            // its own copy of the bytes.
            enet_packet_destroy(event.packet);
        }
    }
}

// Channel 1 goes unsequenced, so its packets may be lost or arrive out of order, while the others
// are reliable. The flush sends at once instead of at the next service.
void Player::send(std::uint8_t channel, const Bytes& bytes) {
    const enet_uint32 flags =
        channel == 1 ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE;
    enet_peer_send(server_, channel, enet_packet_create(bytes.data(), bytes.size(), flags));
    enet_host_flush(host_);
}

WebPlayer::WebPlayer(const std::string& ip, std::uint16_t web_port, const std::string& subprotocol,
                     bool handshake)
    : client_(ip, web_port) {
    EXPECT_TRUE(client_.connected());
    if (handshake) {
        client_.handshake(subprotocol);
    }
}

// The first payload byte is the channel and the rest the message: bytes 2, 10, 11 become took(2,
// {10, 11}). An empty binary frame has no channel byte and is passed over. connected here means
// that the handshake was accepted, and refused that it was answered without being accepted.
void WebPlayer::service() {
    for (WebSocketClient::Frame& frame : client_.receive()) {
        if (frame.opcode == WebSocketClient::BINARY && !frame.payload.empty()) {
            const std::uint8_t channel = frame.payload.front();
            took(channel, Bytes(frame.payload.begin() + 1, frame.payload.end()));
        } else if (frame.opcode == WebSocketClient::TEXT) {
            ADD_FAILURE() << "the server sent a text message";
        }
    }
    connected = client_.accepted;
    refused = client_.answered && !client_.accepted;
    closed = client_.closed;
}

void WebPlayer::send(std::uint8_t channel, const Bytes& bytes) {
    client_.send_packet(channel, bytes);
}

// Each frame differs in its first field: with frames at 3 they hold 100, 101 and 102.
Bytes inputs_message(std::uint64_t taken, std::size_t frames) {
    net::Inputs inputs;
    inputs.taken = taken;
    for (std::size_t i = 0; i < frames; ++i) {
        inputs.inputs.push_back(net::FrameInput{100 + i, false, {}, 0x1234567890abcdefULL});
    }
    return net::encode(inputs);
}

// On failure it records a test failure and returns null, so callers must check before using the
// server.
std::unique_ptr<server::MatchServer> open_test_server(bool always_relay,
                                                      std::chrono::seconds web_hangup) {
    EXPECT_TRUE(net::start_enet());
    server::ServerOptions options;
    options.bind = "127.0.0.1";
    options.port = 0;
    options.web_port = 0;
    options.always_relay = always_relay;
    options.web_hangup = web_hangup;
    auto opened = server::MatchServer::open(options, CountingRandom{});
    if (const auto* failure = std::get_if<std::string>(&opened)) {
        ADD_FAILURE() << *failure;
        return nullptr;
    }
    return std::get<std::unique_ptr<server::MatchServer>>(std::move(opened));
}

// Serves the server first, then each listed player, and only then asks done, so done sees the
// effects of the whole round. A player left out of the list hears nothing meanwhile. With an empty
// done it runs for the full limit and returns false.
bool pump(server::MatchServer& server, const std::vector<ServerPlayer*>& players,
          const std::function<bool()>& done, milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        server.serve(milliseconds(1));
        for (ServerPlayer* player : players) {
            player->service();
        }
        if (done && done()) {
            return true;
        }
    }
    return false;
}

void settle(server::MatchServer& server, const std::vector<ServerPlayer*>& players,
            milliseconds time) {
    pump(server, players, {}, time);
}

// The EXPECTs record a failure without stopping, so the result is an empty string when no code was
// granted.
std::string code_for(server::MatchServer& server, ServerPlayer& host) {
    EXPECT_TRUE(pump(server, {&host}, [&] { return host.connected; }));
    host.ask(net::Offer{});
    EXPECT_TRUE(pump(server, {&host}, [&] { return heard<net::Granted>(host); }));
    return heard<net::Granted>(host) ? std::get<net::Granted>(host.heard.back()).code : "";
}

// The joiner can only seek a code the host already holds, hence the order. The last pump needs
// both players, since each must hear Relaying for itself.
bool relayed_pair(server::MatchServer& server, ServerPlayer& host, ServerPlayer& joiner) {
    const std::string code = code_for(server, host);
    if (!pump(server, {&joiner}, [&] { return joiner.connected; })) {
        return false;
    }
    joiner.ask(net::Seek{net::SERVER_PROTOCOL_VERSION, code});
    return pump(server, {&host, &joiner},
                [&] { return heard<net::Relaying>(host) && heard<net::Relaying>(joiner); });
}

} // namespace klot::testing
