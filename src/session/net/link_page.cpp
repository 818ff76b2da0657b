// The link of the page: the browser has no UDP, so the page plays only through a match server,
// over the server's WebSocket. Each message there is one packet: its channel's number, then
// the packet's bytes as ENet would carry them on that channel.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <emscripten.h>

#include "session/net/link.h"

namespace klot::session::net {

namespace {

// The browser's sockets, by a handle; each keeps what came until the program takes it.
EM_JS(int, page_socket_open, (const char* url, int size), {
    const sockets = Module.klotSockets || (Module.klotSockets = []);
    let socket;
    try {
        socket =
            new WebSocket(new TextDecoder().decode(HEAPU8.subarray(url, url + size)), 'klot.1');
    } catch (error) {
        return -1;
    }
    socket.binaryType = 'arraybuffer';
    const entry = {socket, queue : [], state : 0};
    socket.onopen = function() {
        entry.state = 1;
    };
    socket.onclose = function() {
        entry.state = 2;
    };
    socket.onerror = function() {
        entry.state = 2;
    };
    // A text message is no packet: kept as one of no bytes, which is refused.
    socket.onmessage = function(event) {
        const text = typeof event.data == 'string';
        entry.queue.push(text ? new Uint8Array(0) : new Uint8Array(event.data));
    };
    sockets.push(entry);
    return sockets.length - 1;
});
// 0 while it connects, 1 open, 2 closed or failed.
EM_JS(int, page_socket_state, (int handle), {
    const entry = Module.klotSockets[handle];
    return entry ? entry.state : 2;
});
// The size of the next message that came, or -1 when none is waiting.
EM_JS(int, page_socket_next_size, (int handle), {
    const entry = Module.klotSockets[handle];
    return entry && entry.queue.length > 0 ? entry.queue[0].length : -1;
});
EM_JS(void, page_socket_take, (int handle, std::uint8_t* into), {
    const entry = Module.klotSockets[handle];
    HEAPU8.set(entry.queue.shift(), into);
});
EM_JS(void, page_socket_send, (int handle, const std::uint8_t* bytes, int size), {
    const entry = Module.klotSockets[handle];
    if (entry && entry.state == 1) {
        entry.socket.send(HEAPU8.slice(bytes, bytes + size));
    }
});
EM_JS(void, page_socket_close, (int handle), {
    const entry = Module.klotSockets[handle];
    if (entry) {
        entry.socket.close();
        Module.klotSockets[handle] = null;
    }
});

constexpr std::uint8_t RELIABLE_CHANNEL = 0;
constexpr std::uint8_t QUICK_CHANNEL = 1;
// The other side is gone when nothing came from it for this long.
constexpr std::chrono::milliseconds LOST_AFTER{4000};
// A wait yields to the browser in slices this long, so that its messages come in.
constexpr std::chrono::milliseconds SLICE{4};
// Enough for any message and a little over, so an oversized one is still seen and refused.
constexpr std::size_t PACKET_LIMIT = std::size_t{64} * 1024;
// The player a page host hears of: the one the server carries, in the relay's order.
constexpr std::size_t SERVER_SLOT = 0;

using Clock = std::chrono::steady_clock;

// One packet as it came: its channel, then its bytes.
struct Packet {
    std::uint8_t channel = 0;
    std::vector<std::uint8_t> bytes;
};

class PageLink final : public Link {
  public:
    explicit PageLink(bool is_host) : is_host_(is_host) {}
    ~PageLink() override { drop_socket(); }
    PageLink(const PageLink&) = delete;
    PageLink& operator=(const PageLink&) = delete;

    // Opens the socket to the server: nothing when it is open, else why not (empty when
    // go_on gave the wait up).
    std::optional<std::string> open(const std::string& server, std::uint16_t port,
                                    Clock::time_point until, const GoOn& go_on);
    // The server's next word before the deadline; nothing when it closed or said none.
    std::optional<ServerMessage> server_answer(Clock::time_point until, const GoOn& go_on);
    void send_packet(std::uint8_t channel, std::span<const std::uint8_t> bytes);
    void send_control(const ServerMessage& message) {
        send_packet(SERVER_CHANNEL, encode_server(message));
    }
    void start_relay() {
        relayed_ = true;
        ++connection_;
        last_heard_ = Clock::now();
    }

    std::variant<Granted, std::string, std::monostate>
    offer_through(const std::string& server, std::uint16_t port, std::chrono::milliseconds limit,
                  const GoOn& go_on) override;
    bool relayed() const override { return relayed_; }
    std::uint16_t port() const override { return 0; }
    bool has_peer() const override { return relayed_ && (chosen_ || !is_host_); }
    std::string peer_address() const override { return has_peer() ? "the match server" : "nobody"; }
    void expect_round_trip(std::chrono::microseconds) override {} // TCP keeps its own
    void send_bytes(std::span<const std::uint8_t> bytes) override {
        if (has_peer()) {
            send_packet(RELIABLE_CHANNEL, bytes);
        }
    }
    void send_quick(const Message& message) override {
        if (has_peer()) {
            send_packet(QUICK_CHANNEL, encode(message));
        }
    }
    Received receive(std::chrono::milliseconds limit) override;
    void refuse_peer(const Refuse& refuse) override {
        if (has_peer()) {
            send_packet(RELIABLE_CHANNEL, encode(refuse));
        }
        drop_socket();
    }
    std::optional<PlayerEvent> receive_any(std::chrono::milliseconds limit) override;
    void send_to_player(const PlayerId& player, const Message& message) override {
        if (is_player(player)) {
            send_packet(RELIABLE_CHANNEL, encode(message));
        }
    }
    void refuse_player(const PlayerId& player, const Refuse& refuse) override {
        if (is_player(player)) {
            send_packet(RELIABLE_CHANNEL, encode(refuse));
            drop_socket(); // the server's pairing is over: its code is used
        }
    }
    void admit(const PlayerId&) override {}
    void choose(const PlayerId& player) override { chosen_ = is_player(player); }
    std::string address_of(const PlayerId& player) const override {
        return is_player(player) ? "the match server" : "nobody";
    }
    using Link::close;
    void close(std::chrono::milliseconds limit) override;
    std::uint64_t bytes_sent() const override { return sent_; }
    std::uint64_t bytes_received() const override { return received_; }

  private:
    bool is_player(const PlayerId& player) const {
        return relayed_ && player == PlayerId{SERVER_SLOT, connection_};
    }
    // The next packet that came, without waiting.
    std::optional<Packet> next_packet();
    bool socket_closed() const { return socket_ < 0 || page_socket_state(socket_) == 2; }
    void drop_socket() {
        if (socket_ >= 0) {
            page_socket_close(socket_);
            socket_ = -1;
        }
        relayed_ = false;
        chosen_ = false;
    }

    int socket_ = -1;
    bool is_host_;
    bool relayed_ = false;
    bool chosen_ = false;
    std::uint32_t connection_ = 0;
    Clock::time_point last_heard_ = Clock::now();
    std::uint64_t sent_ = 0;
    std::uint64_t received_ = 0;
};

// Yields to the browser until the deadline, at most a slice.
void yield_until(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    emscripten_sleep(
        static_cast<unsigned>(std::clamp<std::int64_t>(left.count(), 0, SLICE.count())));
}

std::variant<Message, Malformed> decoded(std::span<const std::uint8_t> bytes) {
    auto message = decode(bytes);
    if (auto* error = std::get_if<DecodeError>(&message)) {
        return Malformed{error->reason};
    }
    return std::get<Message>(std::move(message));
}

std::optional<std::string> PageLink::open(const std::string& server, std::uint16_t port,
                                          Clock::time_point until, const GoOn& go_on) {
    const std::string url = "ws://" + server_text(server, port) + "/";
    socket_ = page_socket_open(url.c_str(), static_cast<int>(url.size()));
    if (socket_ < 0) {
        return "cannot reach the match server at " + url;
    }
    while (page_socket_state(socket_) == 0 && Clock::now() < until) {
        if (go_on && !go_on()) {
            return std::string{};
        }
        yield_until(until);
    }
    if (page_socket_state(socket_) != 1) {
        return "no answer from the match server " + server_text(server, port);
    }
    return std::nullopt;
}

void PageLink::send_packet(std::uint8_t channel, std::span<const std::uint8_t> bytes) {
    if (socket_ < 0) {
        return;
    }
    std::vector<std::uint8_t> packet{channel};
    packet.insert(packet.end(), bytes.begin(), bytes.end());
    page_socket_send(socket_, packet.data(), static_cast<int>(packet.size()));
    sent_ += packet.size();
}

std::optional<Packet> PageLink::next_packet() {
    if (socket_ < 0) {
        return std::nullopt;
    }
    const int size = page_socket_next_size(socket_);
    if (size < 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    page_socket_take(socket_, bytes.data());
    received_ += bytes.size();
    Packet packet;
    if (bytes.empty() || bytes.size() > PACKET_LIMIT + 1 || bytes[0] > SERVER_CHANNEL) {
        packet.channel = 0xff; // no channel of the match's: the reader refuses it
        return packet;
    }
    packet.channel = bytes[0];
    packet.bytes.assign(bytes.begin() + 1, bytes.end());
    return packet;
}

std::optional<ServerMessage> PageLink::server_answer(Clock::time_point until, const GoOn& go_on) {
    while (!socket_closed() && Clock::now() < until && (!go_on || go_on())) {
        std::optional<Packet> packet = next_packet();
        if (!packet) {
            yield_until(until);
        } else if (packet->channel == SERVER_CHANNEL) {
            auto message = decode_server(packet->bytes);
            if (auto* said = std::get_if<ServerMessage>(&message)) {
                return std::move(*said);
            }
        }
    }
    return std::nullopt;
}

std::variant<Granted, std::string, std::monostate>
PageLink::offer_through(const std::string& server, std::uint16_t port,
                        std::chrono::milliseconds limit, const GoOn& go_on) {
    const auto until = Clock::now() + limit;
    if (auto failure = open(server, port, until, go_on)) {
        if (failure->empty()) {
            return std::monostate{};
        }
        return *failure;
    }
    send_control(Offer{});
    std::optional<ServerMessage> answer = server_answer(until, go_on);
    if (go_on && !go_on()) {
        return std::monostate{};
    }
    auto offered = offer_answer(answer ? &*answer : nullptr, server, port);
    if (auto* granted = std::get_if<Granted>(&offered)) {
        return *granted;
    }
    return std::get<std::string>(offered);
}

Received PageLink::receive(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        while (std::optional<Packet> packet = next_packet()) {
            if (packet->channel == SERVER_CHANNEL) {
                continue; // the server's word has no part in the match
            }
            last_heard_ = Clock::now();
            if (packet->channel > QUICK_CHANNEL) {
                return Malformed{"a message on no channel of the match"};
            }
            auto message = decoded(packet->bytes);
            if (auto* bad = std::get_if<Malformed>(&message)) {
                return *bad;
            }
            return std::get<Message>(std::move(message));
        }
        if (!has_peer() || socket_closed() || Clock::now() - last_heard_ > LOST_AFTER) {
            drop_socket();
            return Closed{};
        }
        if (Clock::now() >= until) {
            return Silence{};
        }
        yield_until(until);
    }
}

std::optional<PlayerEvent> PageLink::receive_any(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        const PlayerId player{SERVER_SLOT, connection_};
        if (std::optional<Packet> packet = next_packet()) {
            if (packet->channel == SERVER_CHANNEL) {
                auto message = decode_server(packet->bytes);
                auto* said = std::get_if<ServerMessage>(&message);
                if (said != nullptr && std::holds_alternative<Relaying>(*said) && !relayed_) {
                    start_relay();
                    return PlayerEvent{{SERVER_SLOT, connection_}, Joined{}};
                }
            } else if (relayed_ && packet->channel > QUICK_CHANNEL) {
                return PlayerEvent{player, Malformed{"a message on no channel of the match"}};
            } else if (relayed_) {
                last_heard_ = Clock::now();
                return std::visit(
                    [&](auto what) {
                        return PlayerEvent{player, std::move(what)};
                    },
                    decoded(packet->bytes));
            }
            continue;
        }
        if (relayed_ && socket_closed()) {
            drop_socket();
            return PlayerEvent{player, Closed{}};
        }
        if (Clock::now() >= until) {
            return std::nullopt;
        }
        yield_until(until);
    }
}

void PageLink::close(std::chrono::milliseconds limit) {
    if (socket_ < 0) {
        return;
    }
    const int socket = socket_;
    page_socket_close(socket); // TCP hands over what was sent before the goodbye
    socket_ = -1;
    relayed_ = false;
    const auto until = Clock::now() + std::min(limit, std::chrono::milliseconds{100});
    while (Clock::now() < until) {
        yield_until(until); // lets the browser send what is queued
    }
}

} // namespace

std::variant<std::unique_ptr<Link>, std::string> Link::listen(std::uint16_t) {
    return std::make_unique<PageLink>(true); // its port is the server's
}

std::variant<std::unique_ptr<Link>, std::string, std::monostate>
Link::connect(const std::string&, std::uint16_t, std::chrono::milliseconds, const GoOn&) {
    return std::string{"the page plays online only through a match server"};
}

std::variant<std::unique_ptr<Link>, std::string, std::monostate>
Link::join_through(const std::string& server, std::uint16_t port, const std::string& code,
                   std::chrono::milliseconds limit, const GoOn& go_on) {
    auto link = std::make_unique<PageLink>(false);
    const auto until = Clock::now() + limit;
    if (auto failure = link->open(server, port, until, go_on)) {
        if (failure->empty()) {
            return std::monostate{};
        }
        return *failure;
    }
    link->send_control(Seek{SERVER_PROTOCOL_VERSION, code});
    std::optional<ServerMessage> answer = link->server_answer(until, go_on);
    if (answer && std::holds_alternative<PeerAt>(*answer)) {
        link->send_control(WantRelay{}); // no direct path can open from a page
        answer = link->server_answer(until, go_on);
    }
    if (go_on && !go_on()) {
        return std::monostate{};
    }
    if (answer && std::holds_alternative<Relaying>(*answer)) {
        link->start_relay();
        return std::unique_ptr<Link>(std::move(link));
    }
    if (const auto* denied = answer ? std::get_if<Denied>(&*answer) : nullptr) {
        return "the match server refused: " + describe(denied->reason);
    }
    return "the match server " + server_text(server, port) + " found no way to the host";
}

} // namespace klot::session::net
