/*
 * Speaks the client side of WebSocket by hand over a non-blocking TCP socket. The upgrade request
 * and the masked frames gather in out_, and flush hands the kernel as much as it takes. receive
 * sends what is left, reads into in_, takes off the HTTP answer and then cuts whole frames from
 * the rest. It has to be called again and again, since it also answers pings and notices the end
 * of the connection.
 */
#include "support/web_socket_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace klot::testing {

WebSocketClient::WebSocketClient(const std::string& ip, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks one; the address is what the server sees the player
    // come from.
    sockaddr_in bind{};
    bind.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &bind.sin_addr);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&bind), sizeof bind);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Over loopback the connection completes in the kernel's backlog, before the server accepts.
    connect_result_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    const int yes = 1; // as browsers do: each message goes at once
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

WebSocketClient::~WebSocketClient() {
    ::close(fd_);
}

void WebSocketClient::handshake(const std::string& subprotocol) {
    out_ += "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
            "Origin: http://elsewhere.example\r\n";
    if (!subprotocol.empty()) {
        out_ += "Sec-WebSocket-Protocol: " + subprotocol + "\r\n";
    }
    out_ += "\r\n";
    flush();
}

// opcode and final go out as given, so a caller can send fragments or opcodes out of turn. The
// payload is masked, as the protocol asks of clients.
void WebSocketClient::send_frame(std::uint8_t opcode, const std::vector<std::uint8_t>& payload,
                                 bool final) {
    std::string frame;
    frame += static_cast<char>((final ? 0x80 : 0) | opcode);
    const std::size_t size = payload.size();
    // The shortest of three length forms is used. A payload of 300 bytes gives 0xFE (the mask bit
    // and 126), then 1 and 44, as 1 * 256 + 44 = 300.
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
    // Each key is worked out from the one before, with no random source.
    next_mask_ = next_mask_ * 1664525 + 1013904223;
    const std::uint32_t mask = next_mask_;
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame += static_cast<char>((mask >> shift) & 0xff);
    }
    for (std::size_t i = 0; i < size; ++i) {
        // Key bytes apply in the order they were sent, highest first: payload byte 5 has 5 % 4 = 1
        // and takes the second, mask >> 16.
        const auto key = static_cast<std::uint8_t>(mask >> (24 - 8 * (i % 4)));
        frame += static_cast<char>(payload[i] ^ key);
    }
    out_ += frame;
    flush();
}

void WebSocketClient::send_packet(std::uint8_t channel, const std::vector<std::uint8_t>& bytes) {
    // The channel travels as the first payload byte: channel 1 with bytes 7 and 8 is sent as 1, 7,
    // 8.
    std::vector<std::uint8_t> payload{channel};
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    send_frame(BINARY, payload);
}

void WebSocketClient::flush() {
    while (!out_.empty() && !closed) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error, where SIGPIPE would end
        // the test process.
        const ssize_t sent = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            closed = sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
            return;
        }
        // The kernel may take only part: of 1000 bytes with 600 sent, 400 stay queued for the next
        // turn.
        out_.erase(0, static_cast<std::size_t>(sent));
        bytes_sent += static_cast<std::uint64_t>(sent);
    }
}

std::vector<WebSocketClient::Frame> WebSocketClient::receive() {
    flush();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        // Leaves the loop without returning, so that frames which came before the end are still
        // handed out below.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            closed = true;
            break;
        }
        // Nothing more is waiting for now; the connection stays open.
        if (got < 0) {
            break;
        }
        in_.append(buffer, static_cast<std::size_t>(got));
    }
    if (!answered) {
        const std::size_t end = in_.find("\r\n\r\n");
        if (end == std::string::npos) {
            return {};
        }
        const std::string head = in_.substr(0, end);
        // Only the head and its blank line go: the server's first frames may have come in the same
        // read.
        in_.erase(0, end + 4);
        answered = true;
        // Both the 101 status and the subprotocol are needed; an upgrade that does not name klot.1
        // is not accepted.
        accepted = head.starts_with("HTTP/1.1 101") &&
                   head.find("Sec-WebSocket-Protocol: klot.1") != std::string::npos;
    }
    std::vector<Frame> frames = whole_frames();
    for (const Frame& frame : frames) {
        if (frame.opcode == PING) {
            ++pings;
            if (answer_pings) {
                send_frame(PONG, frame.payload);
            }
        } else if (frame.opcode == CLOSE) {
            closed = true;
        }
    }
    return frames;
}

std::vector<WebSocketClient::Frame> WebSocketClient::whole_frames() {
    std::vector<Frame> frames;
    const auto byte = [this](std::size_t at) { return static_cast<std::uint8_t>(in_[at]); };
    // A frame that has not fully arrived stays in in_ until a later receive completes it. No mask
    // key is looked for, since a server sends its frames unmasked.
    while (in_.size() >= 2) {
        std::size_t size = byte(1) & 0x7f;
        std::size_t at = 2;
        if (size == 126) {
            if (in_.size() < 4) {
                break;
            }
            size = static_cast<std::size_t>(byte(2) << 8 | byte(3));
            at = 4;
        } else if (size == 127) {
            if (in_.size() < 10) {
                break;
            }
            size = 0;
            for (std::size_t i = 2; i < 10; ++i) {
                size = size << 8 | byte(i);
            }
            at = 10;
        }
        if (in_.size() < at + size) {
            break;
        }
        Frame frame;
        // Drops the final bit, so fragments come out as separate frames and are not joined.
        frame.opcode = byte(0) & 0x0f;
        frame.payload.assign(in_.begin() + static_cast<std::ptrdiff_t>(at),
                             in_.begin() + static_cast<std::ptrdiff_t>(at + size));
        in_.erase(0, at + size);
        frames.push_back(std::move(frame));
    }
    return frames;
}

} // namespace klot::testing
