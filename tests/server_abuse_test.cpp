// The match server against players that mean harm: each abuse runs against a server in this
// process, on 127.0.0.1 and a free port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "server/match_server.h"
#include "session/net/enet_support.h"
#include "session/net/protocol.h"
#include "support/server_players.h"

namespace klot::server {
namespace {

namespace net = session::net;
using std::chrono::milliseconds;

using testing::Bytes;
using testing::heard;
using testing::inputs_message;
using testing::Player;
using testing::pump;
using testing::settle;

std::unique_ptr<MatchServer> open_server(bool always_relay = false) {
    return testing::open_test_server(always_relay);
}

std::string code_for(MatchServer& server, Player& host) {
    return testing::code_for(server, host);
}

// ASSERT_TRUE can stand only in a function that returns void, hence this helper around one that
// returns a bool. A failure ends the helper alone; the test that called it runs on.
void relayed_pair(MatchServer& server, Player& host, Player& joiner) {
    ASSERT_TRUE(testing::relayed_pair(server, host, joiner));
}

// A player of the server on ENet or, as a browser is, on WebSocket.
std::unique_ptr<testing::ServerPlayer> player_on(bool web, MatchServer& server,
                                                 const std::string& ip) {
    if (web) {
        return std::make_unique<testing::WebPlayer>(ip, *server.web_port());
    }
    return std::make_unique<Player>(ip, server.port());
}

TEST(ServerAbuseTest, AClientSprayingCodesGetsAFewTriesAMinuteAndTheRealJoinerStillGetsIn) {
    for (const bool on_web : {false, true}) {
        auto server = open_server();
        Player host("127.0.0.2", server->port());
        const std::string code = code_for(*server, host);
        std::vector<std::unique_ptr<testing::ServerPlayer>> sprayers;
        std::vector<testing::ServerPlayer*> all;
        for (int i = 0; i < 10; ++i) {
            sprayers.push_back(player_on(on_web, *server, "127.0.0.3"));
            all.push_back(sprayers.back().get());
        }
        ASSERT_TRUE(pump(*server, all, [&] {
            return std::all_of(all.begin(), all.end(),
                               [](const testing::ServerPlayer* p) { return p->connected; });
        })) << on_web;
        // With i from 0 to 8 the code is six A's and the letter at i + 1, nine different guesses;
        // i = 9 sends the host's own code.
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The last one has the right code: too late, the address has had its tries.
            all[i]->ask(net::Seek{net::SERVER_PROTOCOL_VERSION,
                                  i + 1 < all.size()
                                      ? "AAAAAA" + std::string(1, net::SERVER_CODE_LETTERS[i + 1])
                                      : code});
            // Waiting for each answer before the next try fixes their order. Sent all at once, the
            // right code might be among the first six the server reads.
            ASSERT_TRUE(pump(*server, all, [&] { return !all[i]->heard.empty(); })) << i;
        }
        int unknown = 0;
        int held_back = 0;
        for (const testing::ServerPlayer* sprayer : all) {
            // std::get throws when the last answer is anything but Denied, so a sprayer let into
            // the match fails the test here. Six and four make ten: no sprayer was refused for
            // another reason.
            const auto& denied = std::get<net::Denied>(sprayer->heard.back());
            unknown += denied.reason == ServerRefusal::unknown_code ? 1 : 0;
            held_back += denied.reason == ServerRefusal::too_many_tries ? 1 : 0;
        }
        EXPECT_EQ(unknown, 6) << on_web;
        EXPECT_EQ(held_back, 4) << on_web;
        // A fresh address has its own tries. The code must also still be open: the sprayers' late
        // right guess may not have used it up.
        const auto joiner = player_on(on_web, *server, "127.0.0.4");
        ASSERT_TRUE(pump(*server, {joiner.get()}, [&] { return joiner->connected; }));
        joiner->ask(net::Seek{net::SERVER_PROTOCOL_VERSION, code});
        if (on_web) { // a browser's match is carried from the start
            EXPECT_TRUE(pump(*server, {&host, joiner.get()}, [&] {
                return heard<net::Relaying>(host) && heard<net::Relaying>(*joiner);
            }));
            continue;
        }
        ASSERT_TRUE(pump(*server, {&host, joiner.get()},
                         [&] { return heard<net::PeerAt>(host) && heard<net::PeerAt>(*joiner); }));
        EXPECT_EQ(std::get<net::PeerAt>(host.heard.back()).address.ip, inet_addr("127.0.0.4"));
        EXPECT_EQ(std::get<net::PeerAt>(joiner->heard.back()).address.ip, inet_addr("127.0.0.2"));
    }
}

// The budget is a burst plus a rate over time. With a burst of 10 kB, a rate of 5 kB a second and
// a run of 2 seconds, for example, at most 20 kB could come through, while the flood is a thousand
// messages of about a kilobyte each.
TEST(ServerAbuseTest, AFlooderInARelayedMatchGetsNoMoreThanTheMatchsBudgetThrough) {
    for (const bool on_web : {false, true}) {
        auto server = open_server(true);
        const auto host = player_on(on_web, *server, "127.0.0.2");
        Player joiner("127.0.0.3", server->port());
        ASSERT_TRUE(testing::relayed_pair(*server, *host, joiner)) << on_web;
        const Bytes message = inputs_message(5, 100); // about a kilobyte
        ASSERT_LE(message.size(), net::MAX_MESSAGE_BYTES);
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) {
            host->send(1, message);
            // At i = 0, 50 and so on up to 950, twenty times in all, the server and both players
            // get a millisecond to work through the flood.
            if (i % 50 == 0) {
                settle(*server, {host.get(), &joiner}, milliseconds(1));
            }
        }
        settle(*server, {host.get(), &joiner}, milliseconds(500));
        // The clock is read after the last settling, so the bound covers all the time in which the
        // budget could refill. Read earlier, the bound would be too low.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const Limits limits;
        const double most = static_cast<double>(limits.relay_burst_bytes) +
                            seconds * static_cast<double>(limits.relay_bytes_per_second);
        std::size_t through = 0;
        for (const Bytes& bytes : joiner.carried) {
            EXPECT_EQ(bytes, message);
            through += bytes.size();
        }
        // Without a lower bound a server that carried nothing would pass. over_budget shows that
        // the limit was really met, and the last check that a flooder loses messages but not the
        // connection.
        EXPECT_GT(through, 0U) << on_web;
        EXPECT_LE(static_cast<double>(through), most) << on_web;
        EXPECT_GT(server->counts().over_budget, 0U) << on_web;
        EXPECT_FALSE(joiner.closed || host->closed) << on_web;
    }
}

TEST(ServerAbuseTest, NothingOfOneMatchOrOfAPlayerInNoMatchReachesAnotherMatch) {
    auto server = open_server(true);
    Player first_host("127.0.0.2", server->port());
    Player first_joiner("127.0.0.3", server->port());
    Player second_host("127.0.0.4", server->port());
    Player second_joiner("127.0.0.5", server->port());
    relayed_pair(*server, first_host, first_joiner);
    relayed_pair(*server, second_host, second_joiner);
    // An outsider knows the first match's code (used already) and speaks the match protocol.
    Player outsider("127.0.0.6", server->port());
    ASSERT_TRUE(pump(*server, {&outsider}, [&] { return outsider.connected; }));
    // The outsider sends one request and two match messages. It is in no match, so there is nobody
    // to carry them to, and these three are what unmatched counts at the end.
    outsider.ask(net::WantRelay{});
    outsider.send(0, net::encode(net::Ping{7}));
    outsider.send(1, inputs_message(1, 3));
    first_host.send(0, net::encode(net::Ping{1}));
    second_joiner.send(1, net::encode(net::Pong{2}));
    const std::vector<testing::ServerPlayer*> all{&first_host, &first_joiner, &second_host,
                                                  &second_joiner, &outsider};
    ASSERT_TRUE(pump(*server, all, [&] {
        return !first_joiner.carried.empty() && !second_host.carried.empty();
    }));
    // That nothing arrives cannot be waited for, so strays get 200 ms more to turn up before the
    // lists are compared.
    settle(*server, all, milliseconds(200));
    EXPECT_EQ(first_joiner.carried, std::vector<Bytes>{net::encode(net::Ping{1})});
    EXPECT_EQ(second_host.carried, std::vector<Bytes>{net::encode(net::Pong{2})});
    EXPECT_TRUE(first_host.carried.empty());
    EXPECT_TRUE(second_joiner.carried.empty());
    EXPECT_TRUE(outsider.carried.empty());
    EXPECT_EQ(server->counts().unmatched, 3U);
}

// A plain UDP socket at the server's port, for datagrams no connection sends.
void send_raw(std::uint16_t port, const Bytes& bytes) {
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    ::close(sock);
}

TEST(ServerAbuseTest, MalformedAndOversizedMessagesAreDroppedAndCountedAndTheMatchGoesOn) {
    auto server = open_server(true);
    Player host("127.0.0.2", server->port());
    Player joiner("127.0.0.3", server->port());
    relayed_pair(*server, host, joiner);
    Bytes truncated = inputs_message(1, 3);
    truncated.pop_back();
    const std::vector<std::pair<std::uint8_t, Bytes>> bad{
        {0, {}},
        {0, {0xee, 1, 2, 3}},
        {1, truncated},
        {0, Bytes(net::MAX_MESSAGE_BYTES + 1, 6)},
        {0,
         Bytes{1, net::PROTOCOL_VERSION & 0xff, net::PROTOCOL_VERSION >> 8}}, // a hello cut short
        {2, {0x99}},
        {2, Bytes(40, 1)},
    };
    for (const auto& [channel, bytes] : bad) {
        host.send(channel, bytes);
    }
    // These datagrams belong to no connection. They must neither disturb the match nor add to
    // malformed, which has to equal the seven entries of bad.
    for (const Bytes& junk : {Bytes{0}, Bytes(3000, 0xff), Bytes{0xff, 0xff, 'k', 'l'}}) {
        send_raw(server->port(), junk);
    }
    const Bytes good = net::encode(net::Ping{42});
    host.send(0, good);
    ASSERT_TRUE(pump(*server, {&host, &joiner}, [&] { return !joiner.carried.empty(); }));
    // ENet keeps order only within a channel, so bad messages on channels 1 and 2 may still be on
    // their way when the good one arrives.
    settle(*server, {&host, &joiner}, milliseconds(200));
    EXPECT_EQ(joiner.carried, std::vector<Bytes>{good});
    EXPECT_EQ(server->counts().malformed, bad.size());
    EXPECT_FALSE(host.closed);
    EXPECT_FALSE(joiner.closed);
}

TEST(ServerAbuseTest, AConnectionThatAsksForNothingOrAsksTooOftenIsLetGo) {
    auto server = open_server();
    Player quiet("127.0.0.2", server->port());
    Player chatty("127.0.0.3", server->port());
    ASSERT_TRUE(
        pump(*server, {&quiet, &chatty}, [&] { return quiet.connected && chatty.connected; }));
    // Nine requests in a row are more than one connection may make. quiet has to be open still
    // when chatty is gone, which shows that chatty went for its asking and not for its age.
    for (int i = 0; i < 9; ++i) {
        chatty.ask(net::WantRelay{});
    }
    EXPECT_TRUE(pump(*server, {&quiet, &chatty}, [&] { return chatty.closed; }));
    EXPECT_FALSE(quiet.closed);
    // A silent connection is let go by time alone, so this wait is given seven seconds.
    EXPECT_TRUE(pump(
        *server, {&quiet, &chatty}, [&] { return quiet.closed; }, milliseconds(7000)));
    EXPECT_EQ(server->clients(), 0U);
}

} // namespace
} // namespace klot::server
