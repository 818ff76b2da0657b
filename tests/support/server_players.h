#pragma once

// Players of an in-process match server: one over ENet as the desktop program connects, one
// over WebSocket as a browser does, each bound to an address of its own in 127.0.0.0/8 so that
// the server tells them apart by address as it would on the internet.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/match_server.h"
#include "session/net/server_messages.h"
#include "support/web_socket_client.h"

struct _ENetHost;
struct _ENetPeer;

namespace klot::testing {

using Bytes = std::vector<std::uint8_t>;

// One player's connection to the server, and everything it heard.
class ServerPlayer {
  public:
    virtual ~ServerPlayer() = default;
    virtual void service() = 0;
    virtual void send(std::uint8_t channel, const Bytes& bytes) = 0;
    void ask(const session::net::ServerMessage& message);

    bool connected = false;
    bool closed = false;
    std::vector<session::net::ServerMessage> heard;
    std::vector<Bytes> carried;           // the match's packets, as they came
    std::vector<std::uint8_t> carried_on; // and the channel each came on

  protected:
    void took(std::uint8_t channel, Bytes bytes);
};

class Player : public ServerPlayer {
  public:
    Player(const std::string& ip, std::uint16_t server_port);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    void service() override;
    void send(std::uint8_t channel, const Bytes& bytes) override;

  private:
    _ENetHost* host_ = nullptr;
    _ENetPeer* server_ = nullptr;
};

// A browser's side, over a client written out by hand so that a test can also send what no
// browser sends.
class WebPlayer : public ServerPlayer {
  public:
    // Empty subprotocol: the handshake names none; no handshake: the connection says nothing.
    WebPlayer(const std::string& ip, std::uint16_t web_port,
              const std::string& subprotocol = "klot.1", bool handshake = true);
    void service() override;
    void send(std::uint8_t channel, const Bytes& bytes) override;
    void send_frame(std::uint8_t opcode, const Bytes& payload, bool final = true) {
        client_.send_frame(opcode, payload, final);
    }

    bool refused = false; // the handshake was answered with anything but our subprotocol
    int pings() const { return client_.pings; }
    void stop_answering_pings() { client_.answer_pings = false; }

  private:
    WebSocketClient client_;
};

// The match's Inputs message, with frames made up: about ten bytes a frame.
Bytes inputs_message(std::uint64_t taken, std::size_t frames);

std::unique_ptr<server::MatchServer>
open_test_server(bool always_relay = false,
                 std::chrono::seconds web_hangup = server::ServerOptions{}.web_hangup);

// Runs the server and the players until the condition holds or the time is up.
bool pump(server::MatchServer& server, const std::vector<ServerPlayer*>& players,
          const std::function<bool()>& done,
          std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
void settle(server::MatchServer& server, const std::vector<ServerPlayer*>& players,
            std::chrono::milliseconds time);

template <typename Kind> bool heard(const ServerPlayer& player) {
    return !player.heard.empty() && std::holds_alternative<Kind>(player.heard.back());
}

// The host's code, once it has asked for one.
std::string code_for(server::MatchServer& server, ServerPlayer& host);
// A host and a joiner the server carries the match of.
bool relayed_pair(server::MatchServer& server, ServerPlayer& host, ServerPlayer& joiner);

} // namespace klot::testing
