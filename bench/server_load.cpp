// One match server under the load of many matches at once, every one relayed: its share of a
// core and its memory while they play, the bytes a second of a match, and the time a message
// takes there and back through the relay beside a direct path between two sockets measured in
// the same loop at the same time.
//   build/bench/server_load [MATCHES [SECONDS [web]]]      (500 and 20 by default)
// With web, every joiner is a browser on WebSocket and the server bridges each message between
// ENet and WebSocket; without, both sides are on ENet.
// Each simulated side sends one message of inputs a frame at 60 frames a second, the size of
// a real match's. Each player has an address of its own in 127.0.0.0/8, so that the server's
// per-address limits hold as for players in as many homes. On a thread of its own, one more
// relayed match and a direct pair ping each other every 20 ms, so that the loop that drives
// the load does not stand in the trips it times.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>

#include "session/net/enet_support.h"
#include "session/net/protocol.h"
#include "session/net/server_messages.h"
#include "support/web_socket_client.h"

namespace {

namespace net = klot::session::net;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr milliseconds FRAME{1000 / 60};
constexpr milliseconds PING_EVERY{20};

// A side of a simulated match: one socket, one connection (to the server, or to its other
// side directly).
struct Side {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::unique_ptr<klot::testing::WebSocketClient> web; // a browser's side, in place of ENet
    bool connected = false;
    bool relaying = false;
    std::string code;
    std::uint64_t frame = 0;
    std::vector<Clock::time_point> pinged; // by sequence
    std::vector<microseconds> trips;
    ~Side() {
        if (host != nullptr) {
            enet_host_destroy(host);
        }
    }
};

ENetAddress address(const std::string& ip, std::uint16_t port) {
    ENetAddress made{};
    enet_address_set_host_ip(&made, ip.c_str());
    made.port = port;
    return made;
}

std::string player_ip(int n) {
    return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
}

void send(Side& side, std::uint8_t channel, const std::vector<std::uint8_t>& bytes) {
    if (side.web) {
        side.web->send_packet(channel, bytes);
        return;
    }
    const enet_uint32 flags =
        channel == 1 ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE;
    enet_peer_send(side.peer, channel, enet_packet_create(bytes.data(), bytes.size(), flags));
}

// What a side of a real match sends each frame: its keys for a frame ahead and a digest.
std::vector<std::uint8_t> inputs(std::uint64_t frame) {
    net::Inputs message;
    message.taken = frame;
    message.inputs.push_back(net::FrameInput{frame + 1, false, {}, frame * 0x9e3779b97f4a7c15ULL});
    return net::encode(message);
}

// One packet that came: answers pings, notes pongs and the server's word.
void take(Side& side, std::uint8_t channel, std::span<const std::uint8_t> bytes) {
    if (channel == net::SERVER_CHANNEL) {
        auto decoded = net::decode_server(bytes);
        if (auto* message = std::get_if<net::ServerMessage>(&decoded)) {
            if (auto* granted = std::get_if<net::Granted>(message)) {
                side.code = granted->code;
            } else if (std::holds_alternative<net::Relaying>(*message)) {
                side.relaying = true;
            }
        }
    } else if (auto decoded = net::decode(bytes); std::holds_alternative<net::Message>(decoded)) {
        const net::Message& message = std::get<net::Message>(decoded);
        if (const auto* ping = std::get_if<net::Ping>(&message)) {
            send(side, 1, net::encode(net::Pong{ping->sequence}));
        } else if (const auto* pong = std::get_if<net::Pong>(&message);
                   pong != nullptr && pong->sequence < side.pinged.size()) {
            side.trips.push_back(std::chrono::duration_cast<microseconds>(
                Clock::now() - side.pinged[pong->sequence]));
        }
    }
}

// Takes in what came.
void service(Side& side) {
    if (side.web) {
        for (const auto& frame : side.web->receive()) {
            if (frame.opcode == klot::testing::WebSocketClient::BINARY && !frame.payload.empty()) {
                take(side, frame.payload.front(),
                     std::span<const std::uint8_t>(frame.payload).subspan(1));
            }
        }
        side.connected = side.web->accepted;
        return;
    }
    ENetEvent event{};
    while (enet_host_service(side.host, &event, 0) > 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            side.connected = true;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            take(side, event.channelID, {event.packet->data, event.packet->dataLength});
            enet_packet_destroy(event.packet);
        }
    }
}

std::uint64_t bytes_sent(const Side& side) {
    return side.web ? side.web->bytes_sent : side.host->totalSentData;
}

struct Process {
    double cpu_seconds = 0;
    long rss_kb = 0;
    long peak_kb = 0;
};

Process read_process(pid_t pid) {
    Process p;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stol(field);
        }
    }
    p.cpu_seconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            p.rss_kb = std::stol(line.substr(6));
        } else if (line.rfind("VmHWM:", 0) == 0) {
            p.peak_kb = std::stol(line.substr(6));
        }
    }
    return p;
}

microseconds median(std::vector<microseconds> trips) {
    if (trips.empty()) {
        return microseconds{0};
    }
    std::sort(trips.begin(), trips.end());
    return trips[trips.size() / 2];
}

// The server as a child process, on a port it picks and prints.
pid_t start_server(const std::string& program, std::uint16_t& port, std::uint16_t& web_port) {
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(program.c_str(), program.c_str(), "--port", "0", "--bind", "127.0.0.1", "--ws-port",
              "0", "--always-relay", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(out[0]);
    // "klot-server: listening on 127.0.0.1:PORT, WebSocket ws://127.0.0.1:PORT/"
    const auto number_after = [&line](const std::string& mark) {
        const std::size_t at = line.find(mark);
        return at == std::string::npos
                   ? std::uint16_t{0}
                   : static_cast<std::uint16_t>(std::stoi(line.substr(at + mark.size())));
    };
    port = number_after("listening on 127.0.0.1:");
    web_port = number_after("ws://127.0.0.1:");
    return pid;
}

bool wait_all(std::vector<std::unique_ptr<Side>>& sides, bool (*done)(const Side&),
              milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        bool all = true;
        for (auto& side : sides) {
            service(*side);
            all = all && done(*side);
        }
        if (all) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const int matches = argc > 1 ? std::atoi(argv[1]) : 500;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    const bool web_joiners = argc > 3 && std::string_view(argv[3]) == "web";
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4 * static_cast<rlim_t>(matches) + 64);
    setrlimit(RLIMIT_NOFILE, &files);
    net::start_enet();
    std::uint16_t port = 0;
    std::uint16_t web_port = 0;
    const pid_t server = start_server(KLOT_SERVER, port, web_port);
    const Process idle = read_process(server);

    std::vector<std::unique_ptr<Side>> hosts;
    std::vector<std::unique_ptr<Side>> joiners;
    for (int i = 0; i <= matches; ++i) { // the last is the probe's
        for (auto* sides : {&hosts, &joiners}) {
            auto side = std::make_unique<Side>();
            const std::string ip = player_ip(2 * i + (sides == &joiners ? 1 : 0));
            if (web_joiners && sides == &joiners) {
                side->web = std::make_unique<klot::testing::WebSocketClient>(ip, web_port);
                side->web->handshake("klot.1");
                sides->push_back(std::move(side));
                continue;
            }
            const ENetAddress bind = address(ip, 0);
            side->host = enet_host_create(&bind, 1, net::SERVER_CHANNELS, 0, 0);
            const ENetAddress to = address("127.0.0.1", port);
            side->peer = enet_host_connect(side->host, &to, net::SERVER_CHANNELS, 0);
            sides->push_back(std::move(side));
        }
    }
    if (!wait_all(
            hosts, [](const Side& s) { return s.connected; }, milliseconds(20000)) ||
        !wait_all(
            joiners, [](const Side& s) { return s.connected; }, milliseconds(20000))) {
        std::fprintf(stderr, "server_load: not every player reached the server\n");
        kill(server, SIGTERM);
        return 1;
    }
    for (auto& host : hosts) {
        send(*host, net::SERVER_CHANNEL, net::encode_server(net::Offer{}));
    }
    if (!wait_all(
            hosts, [](const Side& s) { return !s.code.empty(); }, milliseconds(20000))) {
        std::fprintf(stderr, "server_load: not every host got a code\n");
        kill(server, SIGTERM);
        return 1;
    }
    for (int i = 0; i <= matches; ++i) {
        send(*joiners[i], net::SERVER_CHANNEL,
             net::encode_server(net::Seek{net::SERVER_PROTOCOL_VERSION, hosts[i]->code}));
    }
    if (!wait_all(
            joiners, [](const Side& s) { return s.relaying; }, milliseconds(20000))) {
        std::fprintf(stderr, "server_load: not every match is relayed\n");
        kill(server, SIGTERM);
        return 1;
    }
    // The direct path beside them: two sockets on this machine, connected to each other.
    Side direct_host;
    Side direct_joiner;
    const ENetAddress direct_bind = address("127.0.0.1", 0);
    direct_host.host = enet_host_create(&direct_bind, 1, 2, 0, 0);
    ENetAddress listening{};
    enet_socket_get_address(direct_host.host->socket, &listening);
    direct_joiner.host = enet_host_create(nullptr, 1, 2, 0, 0);
    direct_joiner.peer = enet_host_connect(direct_joiner.host, &listening, 2, 0);
    while (!direct_joiner.connected || !direct_host.connected) {
        ENetEvent event{};
        if (enet_host_service(direct_host.host, &event, 1) > 0 &&
            event.type == ENET_EVENT_TYPE_CONNECT) {
            direct_host.peer = event.peer;
            direct_host.connected = true;
        }
        service(direct_joiner);
    }

    std::unique_ptr<Side> probe_host = std::move(hosts.back());
    std::unique_ptr<Side> probe_joiner = std::move(joiners.back());
    hosts.pop_back();
    joiners.pop_back();
    std::atomic<bool> probing{true};
    std::thread probe([&] {
        auto next_ping = Clock::now();
        while (probing) {
            if (Clock::now() >= next_ping) {
                next_ping += PING_EVERY;
                for (Side* pinger : {probe_host.get(), &direct_host}) {
                    send(*pinger, 1,
                         net::encode(net::Ping{static_cast<std::uint32_t>(pinger->pinged.size())}));
                    pinger->pinged.push_back(Clock::now());
                }
            }
            for (Side* side :
                 {probe_host.get(), probe_joiner.get(), &direct_host, &direct_joiner}) {
                service(*side);
            }
            std::this_thread::sleep_for(microseconds(100));
        }
    });
    std::uint64_t sent_before = 0;
    for (auto* sides : {&hosts, &joiners}) {
        for (auto& side : *sides) {
            sent_before += bytes_sent(*side);
        }
    }
    const Process before = read_process(server);
    const auto began = Clock::now();
    auto next_frame = began;
    while (Clock::now() - began < std::chrono::seconds(seconds)) {
        if (Clock::now() >= next_frame) {
            next_frame += FRAME;
            for (auto* sides : {&hosts, &joiners}) {
                for (auto& side : *sides) {
                    send(*side, 1, inputs(side->frame++));
                }
            }
        }
        for (auto* sides : {&hosts, &joiners}) {
            for (auto& side : *sides) {
                service(*side);
            }
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    const Process after = read_process(server);
    probing = false;
    probe.join();
    std::uint64_t sent = 0;
    for (auto* sides : {&hosts, &joiners}) {
        for (auto& side : *sides) {
            sent += bytes_sent(*side);
        }
    }
    const std::vector<microseconds>& relayed_trips = probe_host->trips;
    const double cpu = (after.cpu_seconds - before.cpu_seconds) / elapsed;
    const double per_match = static_cast<double>(sent - sent_before) / elapsed / matches;
    const auto relay = median(relayed_trips);
    const auto direct = median(direct_host.trips);
    std::printf("server_load: %d relayed matches at once for %.1f s, %s\n", matches, elapsed,
                web_joiners ? "every joiner a browser on WebSocket" : "both sides on ENet");
    std::printf("  server processor: %.1f %% of a core (%.3f %% a match)\n", cpu * 100,
                cpu * 100 / matches);
    std::printf(
        "  server memory: %ld kB resident (%ld kB idle, %.1f kB a match more), peak %ld kB\n",
        after.rss_kb, idle.rss_kb, static_cast<double>(after.rss_kb - idle.rss_kb) / matches,
        after.peak_kb);
    std::printf("  a match's bytes a second to the server, both sides together: %.0f\n", per_match);
    std::printf("  round trip, median: relayed %.2f ms (%zu pings), direct %.2f ms (%zu pings): "
                "the relay adds %.2f ms one way, %.2fx the direct trip\n",
                static_cast<double>(relay.count()) / 1000, relayed_trips.size(),
                static_cast<double>(direct.count()) / 1000, direct_host.trips.size(),
                static_cast<double>((relay - direct).count()) / 2000,
                direct.count() > 0
                    ? static_cast<double>(relay.count()) / static_cast<double>(direct.count())
                    : 0.0);
    kill(server, SIGTERM);
    int status = 0;
    waitpid(server, &status, 0);
    return 0;
}
