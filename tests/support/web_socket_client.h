#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klot::testing {

// A WebSocket client written out by hand over a TCP socket that never blocks: the HTTP upgrade,
// then masked frames, so that a test can also send what no browser sends. Pings are answered.
class WebSocketClient {
  public:
    struct Frame {
        std::uint8_t opcode = 0;
        std::vector<std::uint8_t> payload;
    };
    static constexpr std::uint8_t CONTINUATION = 0;
    static constexpr std::uint8_t TEXT = 1;
    static constexpr std::uint8_t BINARY = 2;
    static constexpr std::uint8_t CLOSE = 8;
    static constexpr std::uint8_t PING = 9;
    static constexpr std::uint8_t PONG = 10;

    // Connects from the address given (port 0) to the port on 127.0.0.1.
    WebSocketClient(const std::string& ip, std::uint16_t port);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // The upgrade request; an empty subprotocol names none.
    void handshake(const std::string& subprotocol);
    void send_frame(std::uint8_t opcode, const std::vector<std::uint8_t>& payload,
                    bool final = true);
    // One binary message: the channel, then the bytes.
    void send_packet(std::uint8_t channel, const std::vector<std::uint8_t>& bytes);
    // Sends what is queued and takes in what came: the whole frames since the last call.
    std::vector<Frame> receive();

    bool connected() const { return connect_result_ == 0; }
    bool answered = false; // the server answered the upgrade
    bool accepted = false; // with 101 and our subprotocol
    bool closed = false;   // the socket ended, or the server's close frame came
    int pings = 0;
    bool answer_pings = true;     // false: as a browser whose machine went away
    std::uint64_t bytes_sent = 0; // what the socket took, the handshake and framing included
    // What is sent but not yet taken by the socket.
    std::size_t queued() const { return out_.size(); }

  private:
    void flush();
    std::vector<Frame> whole_frames();

    int fd_ = -1;
    int connect_result_ = -1;
    std::uint32_t next_mask_ = 0x9e3779b9;
    std::string in_;
    std::string out_;
};

} // namespace klot::testing
