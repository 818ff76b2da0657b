/*
 * Runs WebSocket connections through libwebsockets on an epoll set owned by the listener. open
 * makes the sockets and the library context; wait_and_serve then accepts newcomers and passes
 * ready descriptors to the library, which calls back into handle. What connections do is queued as
 * events for take_events, while send and close act on a connection by its id. Three maps share the
 * bookkeeping: the library's handle leads to the connection, and the id and the descriptor lead to
 * that handle. They are filled on accept and emptied together when the library destroys the
 * connection.
 */
#include "server/web_socket_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <libwebsockets.h>

#include "session/net/protocol.h"
#include "session/net/server_messages.h"

namespace klot::server {

namespace {

namespace net = session::net;

// What may wait to go to one connection; a side that reads less than this is cut off.
constexpr std::size_t MOST_QUEUED_BYTES = std::size_t{256} * 1024;
// Time a connection asked to close has to take what is queued for it.
constexpr int CLOSE_SECONDS = 2;
constexpr int LISTEN_BACKLOG = 128;
// Out of descriptors, the server stops taking new connections this long rather than spin.
constexpr std::chrono::seconds ACCEPT_PAUSE{1};
// How often the library's own timers are looked at; they count in seconds.
constexpr std::chrono::milliseconds TIMERS_EVERY{250};
constexpr int MOST_READY = 256;

Time now() {
    return std::chrono::steady_clock::now();
}

// What epoll says of a descriptor, as poll would say it.
short poll_events(std::uint32_t events) {
    short out = 0;
    out = static_cast<short>(out | ((events & EPOLLIN) != 0 ? POLLIN : 0));
    out = static_cast<short>(out | ((events & EPOLLOUT) != 0 ? POLLOUT : 0));
    out = static_cast<short>(out | ((events & EPOLLERR) != 0 ? POLLERR : 0));
    out = static_cast<short>(out | ((events & EPOLLHUP) != 0 ? POLLHUP : 0));
    return out;
}

// The limit leaves out the channel byte itself. A channel number that does not exist gets the
// ordinary message limit here and is refused by received once the message is whole.
std::size_t most_payload(std::uint8_t channel) {
    return channel == net::SERVER_CHANNEL ? net::MAX_SERVER_MESSAGE_BYTES : net::MAX_MESSAGE_BYTES;
}

// Whether the handshake named our subprotocol among those it offers.
bool names_our_subprotocol(lws* wsi) {
    char offered[256] = {};
    // An absent header gives 0 and one too long for the buffer gives -1; both count as not naming
    // it.
    if (lws_hdr_copy(wsi, offered, sizeof offered, WSI_TOKEN_PROTOCOL) <= 0) {
        return false;
    }
    std::string_view rest = offered;
    while (!rest.empty()) {
        // Without a comma the rest is the last name. For "a, klot.1" the first turn takes "a" and
        // leaves " klot.1", whose leading space is trimmed before the comparison.
        const std::size_t comma = std::min(rest.find(','), rest.size());
        std::string_view name = rest.substr(0, comma);
        while (!name.empty() && name.front() == ' ') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        if (name == WEB_SUBPROTOCOL) {
            return true;
        }
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return false;
}

// The library's own complaints, each byte that is not printable shown as \xNN.
void log_line(int /*level*/, const char* line) {
    std::string shown = "klot-server: websocket: ";
    for (const char* at = line; *at != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '\n') {
            continue;
        }
        if (byte < 0x20 || byte >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
        } else {
            shown += *at;
        }
    }
    std::fprintf(stderr, "%s\n", shown.c_str());
}

// The library calls a plain function, so the listener is found again through the context's user
// pointer, set in open. Calls without a connection or a listener, and those handle declines, get
// the library's default treatment.
int library_callback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                     std::size_t length) {
    lws_context* context = wsi != nullptr ? lws_get_context(wsi) : nullptr;
    auto* listener =
        context != nullptr ? static_cast<WebSocketListener*>(lws_context_user(context)) : nullptr;
    if (listener == nullptr) {
        return lws_callback_http_dummy(wsi, reason, user, in, length);
    }
    const int handled = listener->handle(wsi, reason, in, length);
    return handled != WebSocketListener::NOT_HANDLED
               ? handled
               : lws_callback_http_dummy(wsi, reason, user, in, length);
}

// The plain HTTP side that every connection starts on, and the match's subprotocol.
const lws_protocols PROTOCOLS[] = {
    {"http", library_callback, 0, 0, 0, nullptr, 0},
    {WEB_SUBPROTOCOL.data(), library_callback, 0, net::MAX_MESSAGE_BYTES + 1, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// Takes a numeric IPv4 address, not a host name. Returns -1 on failure with nothing left open, and
// writes bound only on success.
int open_listening_socket(const std::string& bind, std::uint16_t port, std::uint16_t& bound) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, bind.c_str(), &address.sin_addr) != 1) {
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, LISTEN_BACKLOG) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    // getsockname has replaced the address, so asking for port 0 yields the port the system
    // picked.
    bound = ntohs(address.sin_port);
    return fd;
}

} // namespace

WebSocketListener::WebSocketListener(int listen_fd, int epoll_fd, std::uint16_t port,
                                     const WebLimits& limits, Counts& counts)
    : listen_fd_(listen_fd), epoll_fd_(epoll_fd), port_(port), limits_(limits), counts_(counts),
      idle_(std::make_unique<lws_retry_bo>()), next_timers_(now()) {
    watch(listen_fd_);
}

// Destroying the context calls handle once more for the connections left, which still uses the
// maps and the epoll descriptor, so the descriptors are closed afterwards. ending_ is set first so
// that these ends are neither counted nor reported.
WebSocketListener::~WebSocketListener() {
    ending_ = true;
    if (context_ != nullptr) {
        lws_context_destroy(context_);
    }
    ::close(listen_fd_);
    ::close(epoll_fd_);
}

std::variant<std::unique_ptr<WebSocketListener>, std::string>
WebSocketListener::open(const std::string& bind, std::uint16_t port, const WebLimits& limits,
                        Counts& counts) {
    std::uint16_t bound = 0;
    const int fd = open_listening_socket(bind, port, bound);
    if (fd < 0) {
        return "cannot listen for WebSocket connections on " + bind + ":" + std::to_string(port) +
               " (in use?)";
    }
    const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd < 0) {
        ::close(fd);
        return std::string{"cannot make a wait set for WebSocket connections"};
    }
    // From here the listener owns both descriptors, and the early return below closes them through
    // its destructor.
    std::unique_ptr<WebSocketListener> listener(
        new WebSocketListener(fd, epoll_fd, bound, limits, counts));
    lws_set_log_level(LLL_ERR, log_line);
    // With the default limits, a connection silent for 5 seconds is pinged and one silent for 30
    // is hung up on. The library keeps a pointer to this policy, so it lives in the listener.
    listener->idle_->secs_since_valid_ping = static_cast<std::uint16_t>(limits.handshake_seconds);
    listener->idle_->secs_since_valid_hangup =
        static_cast<std::uint16_t>(limits.idle_hangup_seconds);
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN_SERVER; // the socket above is ours: we accept and adopt
    info.protocols = PROTOCOLS;
    info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
    info.timeout_secs = static_cast<unsigned int>(limits.handshake_seconds);
    info.retry_and_idle_policy = listener->idle_.get();
    info.user = listener.get();
    info.gid = -1;
    info.uid = -1;
    listener->context_ = lws_create_context(&info);
    listener->vhost_ = listener->context_ != nullptr
                           ? lws_get_vhost_by_name(listener->context_, "default")
                           : nullptr;
    if (listener->vhost_ == nullptr) {
        return std::string{"the WebSocket library could not start"};
    }
    return listener;
}

void WebSocketListener::watch(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
}

void WebSocketListener::wait_and_serve(std::chrono::milliseconds limit) {
    if (accept_paused_ && now() >= accept_paused_until_) {
        accept_paused_ = false;
        watch(listen_fd_);
    }
    // Zero when the library holds work that no descriptor will wake us for.
    const int wait = lws_service_adjust_timeout(context_, static_cast<int>(limit.count()), 0);
    std::array<epoll_event, MOST_READY> ready{};
    // Timers already due make the wait zero. The limit is not shortened for timers about to fall
    // due, so they may run late by up to that limit.
    const int count =
        ::epoll_wait(epoll_fd_, ready.data(), MOST_READY, now() >= next_timers_ ? 0 : wait);
    for (int i = 0; i < count; ++i) {
        const auto& event = ready[static_cast<std::size_t>(i)];
        if (event.data.fd == listen_fd_) {
            accept_all();
        } else {
            serve_ready(event.data.fd, event.events);
        }
    }
    if (wait == 0 || now() >= next_timers_) {
        lws_service(context_, -1); // the timers due, and whatever else the library holds
        next_timers_ = now() + TIMERS_EVERY;
    }
}

void WebSocketListener::serve_ready(int fd, std::uint32_t events) {
    if (!by_fd_.contains(fd)) {
        return; // the server's own socket, or a connection gone meanwhile
    }
    lws_pollfd ready{fd, static_cast<short>(POLLIN | POLLOUT), poll_events(events)};
    lws_service_fd(context_, &ready);
    // Serving may have destroyed the connection and erased its entries, so it is looked up afresh.
    const auto still = by_fd_.find(fd);
    if (still != by_fd_.end()) {
        update_watch(still->second, connections_.at(still->second));
    }
}

// A socket with room stays writable, so watching for output with nothing to send would end the
// wait at once. Output is watched while messages are queued, the library holds unsent bytes, or a
// close waits to be sent, and epoll is told only when that changes.
void WebSocketListener::update_watch(lws* wsi, Connection& connection) {
    const bool out = !connection.outgoing.empty() || lws_partial_buffered(wsi) != 0 ||
                     (connection.closing && connection.established);
    if (out == connection.watching_out) {
        return;
    }
    connection.watching_out = out;
    epoll_event event{};
    event.events = EPOLLIN | (out ? EPOLLOUT : 0U);
    event.data.fd = connection.fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, connection.fd, &event);
}

std::size_t WebSocketListener::connections_from(std::uint32_t ip) const {
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [ip](const auto& entry) { return entry.second.from.ip == ip; }));
}

// Accepts until the queue is empty, which shows as EAGAIN. An interrupted call or a client that
// has already left concerns one attempt only. On other errors the listening socket leaves the
// epoll set, as it would stay ready and wake the loop without end; wait_and_serve puts it back
// after the pause.
void WebSocketListener::accept_all() {
    for (;;) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&from), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                accept_paused_ = true;
                accept_paused_until_ = now() + ACCEPT_PAUSE;
                ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
            }
            return;
        }
        const PublicAddress address{from.sin_addr.s_addr, ntohs(from.sin_port)};
        // Checked before the library spends anything on the connection. With the default limits, a
        // 17th connection from one address is closed here and counted as unshaken. The total is
        // tested first, as counting by address walks the whole map.
        if (connections_.size() >= limits_.most_connections ||
            connections_from(address.ip) >= limits_.connections_per_address) {
            ::close(fd);
            ++counts_.unshaken;
            continue;
        }
        const int yes = 1; // a packet goes now, not once the last one is acknowledged
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        lws* wsi = lws_adopt_socket_vhost(vhost_, fd); // closes the socket when it fails
        if (wsi == nullptr) {
            ++counts_.unshaken;
            continue;
        }
        lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, limits_.handshake_seconds);
        // Registered once adoption has succeeded; callbacks made during adoption find no entry, so
        // a failure is counted once, above.
        Connection& connection = connections_[wsi];
        connection.id = next_id_++;
        connection.fd = fd;
        connection.from = address;
        by_id_[connection.id] = wsi;
        by_fd_[fd] = wsi;
        watch(fd);
    }
}

// Return values go back to the library: 0 carries on and other values end the connection or refuse
// the handshake, except NOT_HANDLED, which library_callback replaces with the default.
int WebSocketListener::handle(lws* wsi, int reason, void* in, std::size_t length) {
    switch (reason) {
    case LWS_CALLBACK_HTTP:
        return -1; // a plain page request: this port serves the WebSocket only
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
        return names_our_subprotocol(wsi) ? 0 : 1;
    default:
        break;
    }
    const auto found = connections_.find(wsi);
    if (found == connections_.end()) {
        return NOT_HANDLED;
    }
    Connection& connection = found->second;
    switch (reason) {
    case LWS_CALLBACK_ESTABLISHED:
        connection.established = true;
        lws_set_timeout(wsi, NO_PENDING_TIMEOUT, 0); // from now on, idle ones are pinged
        events_.push_back(WebEvent{WebEvent::Kind::opened, connection.id, connection.from, 0, {}});
        return 0;
    case LWS_CALLBACK_RECEIVE:
        return received(wsi, connection, {static_cast<const std::uint8_t*>(in), length});
    case LWS_CALLBACK_SERVER_WRITEABLE:
        return writable(wsi, connection);
    case LWS_CALLBACK_WSI_DESTROY:
        // The library's last word on a connection. The event is queued before the entries go, and
        // connections_ is erased last because connection refers into it.
        if (!ending_) {
            if (connection.established) {
                gone(connection);
            } else {
                ++counts_.unshaken;
            }
        }
        by_id_.erase(connection.id);
        by_fd_.erase(connection.fd);
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, connection.fd, nullptr);
        connections_.erase(found);
        return NOT_HANDLED;
    default:
        return NOT_HANDLED;
    }
}

// A cut-off connection comes here twice, first from cut_off or send and again when the library
// destroys it; the flag keeps it to one closed event.
void WebSocketListener::gone(Connection& connection) {
    if (!connection.gone) {
        connection.gone = true;
        events_.push_back(WebEvent{WebEvent::Kind::closed, connection.id, {}, 0, {}});
    }
}

int WebSocketListener::cut_off(lws* wsi) {
    ++counts_.cut_off;
    gone(connections_.at(wsi)); // its match ends now, not once the library has said goodbye
    lws_close_reason(wsi, LWS_CLOSE_STATUS_POLICY_VIOLATION, nullptr, 0);
    return -1;
}

int WebSocketListener::received(lws* wsi, Connection& connection,
                                std::span<const std::uint8_t> chunk) {
    if (connection.closing) {
        return 0; // what it sends after it was let go goes nowhere
    }
    if (!lws_frame_is_binary(wsi)) {
        return cut_off(wsi);
    }
    // A message may arrive in several chunks, gathered here until the last fragment has no bytes
    // left. The size is tested on each chunk, so an overlong message ends the connection without
    // waiting for its end. The extra 1 is the channel byte.
    connection.incoming.insert(connection.incoming.end(), chunk.begin(), chunk.end());
    std::vector<std::uint8_t>& bytes = connection.incoming;
    if (!bytes.empty() && bytes.size() > 1 + most_payload(bytes.front())) {
        return cut_off(wsi);
    }
    if (lws_is_final_fragment(wsi) == 0 || lws_remaining_packet_payload(wsi) > 0) {
        return 0;
    }
    if (bytes.empty() || bytes.front() > net::SERVER_CHANNEL) {
        return cut_off(wsi);
    }
    events_.push_back(WebEvent{WebEvent::Kind::packet, connection.id, connection.from,
                               bytes.front(),
                               std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end())});
    bytes.clear();
    return 0;
}

// Sends one queued message per call and asks for another call while more wait. A closing
// connection is ended once the queue is empty, so what was queued before close still goes out.
int WebSocketListener::writable(lws* wsi, Connection& connection) {
    if (!connection.outgoing.empty()) {
        std::vector<std::uint8_t>& front = connection.outgoing.front();
        // LWS_PRE bytes at the front are room for the frame header the library writes there. The
        // rest, channel byte included, is what send added to outgoing_bytes.
        const std::size_t size = front.size() - LWS_PRE;
        if (lws_write(wsi, front.data() + LWS_PRE, size, LWS_WRITE_BINARY) < 0) {
            return -1;
        }
        connection.outgoing_bytes -= size;
        connection.outgoing.pop_front();
    }
    if (!connection.outgoing.empty()) {
        lws_callback_on_writable(wsi);
    } else if (connection.closing) {
        lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
        return -1;
    }
    return 0;
}

// Ids count up and are not reused, so a late call for a connection that has ended gets null rather
// than a newer connection.
lws* WebSocketListener::find(WebConnection connection) const {
    const auto found = by_id_.find(connection);
    return found != by_id_.end() ? found->second : nullptr;
}

void WebSocketListener::send(WebConnection id, std::uint8_t channel,
                             std::span<const std::uint8_t> bytes) {
    lws* wsi = find(id);
    if (wsi == nullptr) {
        return;
    }
    Connection& connection = connections_.at(wsi);
    if (connection.closing) {
        return;
    }
    if (connection.outgoing_bytes + bytes.size() > MOST_QUEUED_BYTES) {
        ++counts_.cut_off; // it reads less than its match sends
        connection.outgoing.clear();
        connection.outgoing_bytes = 0;
        gone(connection);
        close(id);
        return;
    }
    std::vector<std::uint8_t> framed(LWS_PRE + 1 + bytes.size());
    framed[LWS_PRE] = channel;
    std::copy(bytes.begin(), bytes.end(), framed.begin() + LWS_PRE + 1);
    // Writing at once is allowed only with an empty queue, or this message would overtake earlier
    // ones.
    if (connection.outgoing.empty() && lws_send_pipe_choked(wsi) == 0) {
        // The socket takes it now: no turn of the loop to wait for, no wait of its own.
        if (lws_write(wsi, framed.data() + LWS_PRE, framed.size() - LWS_PRE, LWS_WRITE_BINARY) <
            0) {
            gone(connection);
            close(id);
        }
        update_watch(wsi, connection); // the library holds what the socket did not take
        return;
    }
    connection.outgoing.push_back(std::move(framed));
    connection.outgoing_bytes += bytes.size() + 1;
    // Both are needed: the library must want to write, and our epoll set must wake for the socket.
    lws_callback_on_writable(wsi);
    update_watch(wsi, connection);
}

void WebSocketListener::close(WebConnection id) {
    lws* wsi = find(id);
    if (wsi == nullptr) {
        return;
    }
    Connection& connection = connections_.at(wsi);
    connection.closing = true;
    if (!connection.established) {
        // The kill is left to the library's next look at its timers, so no entry is erased during
        // this call; close_all relies on that while it walks by_id_.
        lws_set_timeout(wsi, PENDING_TIMEOUT_CLOSE_SEND, LWS_TO_KILL_ASYNC); // nothing to say
        return;
    }
    lws_set_timeout(wsi, PENDING_TIMEOUT_CLOSE_SEND, CLOSE_SECONDS);
    lws_callback_on_writable(wsi);
    update_watch(wsi, connection);
}

void WebSocketListener::close_all() {
    for (const auto& [id, wsi] : by_id_) {
        close(id);
    }
}

} // namespace klot::server
