#include "support/server_players.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "session/net/enet_support.h"
#include "session/net/protocol.h"

namespace klot::testing {

namespace net = session::net;
using std::chrono::milliseconds;

namespace {

constexpr std::uint8_t TEXT = 1;
constexpr std::uint8_t BINARY = 2;
constexpr std::uint8_t CLOSE = 8;
constexpr std::uint8_t PING = 9;
constexpr std::uint8_t PONG = 10;

struct CountingRandom {
    std::uint64_t next = 0;
    std::uint64_t operator()() { return next++ * 7919; }
};

} // namespace

void ServerPlayer::ask(const net::ServerMessage& message) {
    send(net::SERVER_CHANNEL, net::encode_server(message));
}

void ServerPlayer::took(std::uint8_t channel, Bytes bytes) {
    if (channel == net::SERVER_CHANNEL) {
        heard.push_back(std::get<net::ServerMessage>(net::decode_server(bytes)));
    } else {
        carried.push_back(std::move(bytes));
        carried_on.push_back(channel);
    }
}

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
    while (enet_host_service(host_, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            connected = true;
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            closed = true;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            took(event.channelID,
                 Bytes(event.packet->data, event.packet->data + event.packet->dataLength));
            enet_packet_destroy(event.packet);
        }
    }
}

void Player::send(std::uint8_t channel, const Bytes& bytes) {
    const enet_uint32 flags =
        channel == 1 ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE;
    enet_peer_send(server_, channel, enet_packet_create(bytes.data(), bytes.size(), flags));
    enet_host_flush(host_);
}

WebPlayer::WebPlayer(const std::string& ip, std::uint16_t web_port, const std::string& subprotocol,
                     bool handshake) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bind{};
    bind.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &bind.sin_addr);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&bind), sizeof bind);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(web_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Over loopback the connection completes in the kernel's backlog, before the server accepts.
    EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    if (!handshake) {
        return;
    }
    out_ = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           "Origin: http://elsewhere.example\r\n";
    if (!subprotocol.empty()) {
        out_ += "Sec-WebSocket-Protocol: " + subprotocol + "\r\n";
    }
    out_ += "\r\n";
    flush();
}

WebPlayer::~WebPlayer() {
    ::close(fd_);
}

void WebPlayer::send_frame(std::uint8_t opcode, const Bytes& payload, bool final) {
    static std::minstd_rand masks(7);
    std::string frame;
    frame += static_cast<char>((final ? 0x80 : 0) | opcode);
    const std::size_t size = payload.size();
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size < 65536) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xff);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((size >> shift) & 0xff);
        }
    }
    std::uint8_t mask[4];
    for (std::uint8_t& byte : mask) {
        byte = static_cast<std::uint8_t>(masks());
        frame += static_cast<char>(byte);
    }
    for (std::size_t i = 0; i < size; ++i) {
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    out_ += frame;
    flush();
}

void WebPlayer::send(std::uint8_t channel, const Bytes& bytes) {
    Bytes payload{channel};
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    send_frame(BINARY, payload);
}

void WebPlayer::flush() {
    while (!out_.empty() && !closed) {
        const ssize_t sent = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            closed = sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            return;
        }
        out_.erase(0, static_cast<std::size_t>(sent));
    }
}

void WebPlayer::service() {
    flush();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            closed = true;
            break;
        }
        if (got < 0) {
            break;
        }
        in_.append(buffer, static_cast<std::size_t>(got));
    }
    if (!answered_) {
        const std::size_t end = in_.find("\r\n\r\n");
        if (end == std::string::npos) {
            return;
        }
        const std::string head = in_.substr(0, end);
        in_.erase(0, end + 4);
        answered_ = true;
        connected = head.starts_with("HTTP/1.1 101") &&
                    head.find("Sec-WebSocket-Protocol: klot.1") != std::string::npos;
        refused = !connected;
    }
    read_frames();
}

void WebPlayer::read_frames() {
    for (;;) {
        if (in_.size() < 2) {
            return;
        }
        const auto byte = [this](std::size_t at) { return static_cast<std::uint8_t>(in_[at]); };
        const std::uint8_t opcode = byte(0) & 0x0f;
        std::size_t size = byte(1) & 0x7f;
        std::size_t at = 2;
        if (size == 126) {
            if (in_.size() < 4) {
                return;
            }
            size = static_cast<std::size_t>(byte(2) << 8 | byte(3));
            at = 4;
        } else if (size == 127) {
            if (in_.size() < 10) {
                return;
            }
            size = 0;
            for (std::size_t i = 2; i < 10; ++i) {
                size = size << 8 | byte(i);
            }
            at = 10;
        }
        if (in_.size() < at + size) {
            return;
        }
        const Bytes payload(in_.begin() + static_cast<std::ptrdiff_t>(at),
                            in_.begin() + static_cast<std::ptrdiff_t>(at + size));
        in_.erase(0, at + size);
        if (opcode == BINARY && !payload.empty()) {
            took(payload.front(), Bytes(payload.begin() + 1, payload.end()));
        } else if (opcode == CLOSE) {
            close_code = payload.size() >= 2 ? payload[0] << 8 | payload[1] : 0;
            closed = true;
        } else if (opcode == PING) {
            ++pings;
            send_frame(PONG, payload);
        } else if (opcode == TEXT) {
            ADD_FAILURE() << "the server sent a text message";
        }
    }
}

Bytes inputs_message(std::uint64_t taken, std::size_t frames) {
    net::Inputs inputs;
    inputs.taken = taken;
    for (std::size_t i = 0; i < frames; ++i) {
        inputs.inputs.push_back(net::FrameInput{100 + i, false, {}, 0x1234567890abcdefULL});
    }
    return net::encode(inputs);
}

std::unique_ptr<server::MatchServer> open_test_server(bool always_relay) {
    EXPECT_TRUE(net::start_enet());
    server::ServerOptions options;
    options.bind = "127.0.0.1";
    options.port = 0;
    options.web_port = 0;
    options.always_relay = always_relay;
    auto opened = server::MatchServer::open(options, CountingRandom{});
    if (const auto* failure = std::get_if<std::string>(&opened)) {
        ADD_FAILURE() << *failure;
        return nullptr;
    }
    return std::get<std::unique_ptr<server::MatchServer>>(std::move(opened));
}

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

std::string code_for(server::MatchServer& server, ServerPlayer& host) {
    EXPECT_TRUE(pump(server, {&host}, [&] { return host.connected; }));
    host.ask(net::Offer{});
    EXPECT_TRUE(pump(server, {&host}, [&] { return heard<net::Granted>(host); }));
    return heard<net::Granted>(host) ? std::get<net::Granted>(host.heard.back()).code : "";
}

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
