// The match server's WebSocket side against browsers, or programs posing as one, that mean
// harm: each abuse runs against a server in this process on free ports, beside a relayed match
// that must play on.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/match_server.h"
#include "session/net/protocol.h"
#include "support/server_players.h"

namespace klot::testing {
namespace {

namespace net = session::net;
using server::MatchServer;
using std::chrono::milliseconds;

constexpr std::uint8_t TEXT = WebSocketClient::TEXT;
constexpr std::uint8_t BINARY = WebSocketClient::BINARY;

// A browser host and a desktop joiner whose match the server carries.
struct Bystanders {
    // Needs a server with its web port open. The pair is connected and matched before a test does
    // anything else.
    explicit Bystanders(MatchServer& server)
        : host("127.0.0.2", *server.web_port()), joiner("127.0.0.3", server.port()) {
        EXPECT_TRUE(relayed_pair(server, host, joiner));
    }
    // Each side still hears the other.
    void still_play(MatchServer& server) {
        // Two different messages, so that one sent back to its own sender would not pass.
        const Bytes ping = net::encode(net::Ping{3});
        const Bytes pong = net::encode(net::Pong{4});
        // What came before is forgotten: each side must then hold exactly one packet, the other's.
        host.carried.clear();
        joiner.carried.clear();
        host.send(0, ping);
        joiner.send(0, pong);
        EXPECT_TRUE(pump(server, {&host, &joiner}, [&] {
            return host.carried == std::vector<Bytes>{pong} &&
                   joiner.carried == std::vector<Bytes>{ping};
        }));
        EXPECT_FALSE(host.closed || joiner.closed);
    }
    WebPlayer host;
    Player joiner;
};

// A message as it stands on the wire: one byte for the channel, then the packet.
Bytes on_channel(std::uint8_t channel, Bytes bytes) {
    bytes.insert(bytes.begin(), channel);
    return bytes;
}

struct Abuse {
    const char* name;
    std::function<void(WebPlayer&)> act;
};

// Every abuse must close its own connection and raise cut_off, while the two bystanders go on.
TEST(WebSocketAbuseTest, AConnectionThatSendsWhatNoBrowserSendsIsCutOffAndCounted) {
    const std::vector<Abuse> abuses{
        {"a text message",
         [](WebPlayer& p) {
             p.send_frame(TEXT, {'h', 'i'});
         }},
        {"an empty message", [](WebPlayer& p) { p.send_frame(BINARY, {}); }},
        {"a channel of no packet", [](WebPlayer& p) { p.send(3, net::encode(net::Ping{1})); }},
        {"a match packet past the largest",
         [](WebPlayer& p) { p.send(0, Bytes(net::MAX_MESSAGE_BYTES + 1, 6)); }},
        {"a server message past the largest",
         [](WebPlayer& p) { p.send(2, Bytes(net::MAX_SERVER_MESSAGE_BYTES + 1, 1)); }},
        {"a megabyte in one frame", [](WebPlayer& p) { p.send(1, Bytes(1 << 20, 9)); }},
        {"a text message in two fragments",
         [](WebPlayer& p) {
             // Not final, so the server must remember across frames that the message began as
             // text; opcode 0 continues it.
             p.send_frame(TEXT, {'h'}, false);
             p.send_frame(0, {'i'});
         }},
        {"fragments past the largest",
         [](WebPlayer& p) {
             // Four pieces of 1000 bytes, none of them final: the message never becomes whole, so
             // the size has to be judged by what has gathered so far.
             for (int i = 0; i < 4; ++i) {
                 p.send_frame(i == 0 ? BINARY : 0, Bytes(1000, 0), false);
             }
         }},
    };
    for (const Abuse& abuse : abuses) {
        // A new server each time, so its counts start from zero and belong to this abuse alone.
        auto server = open_test_server(true);
        ASSERT_TRUE(server);
        Bystanders others(*server);
        WebPlayer abuser("127.0.0.9", *server->web_port());
        ASSERT_TRUE(pump(*server, {&abuser}, [&] { return abuser.connected; })) << abuse.name;
        abuse.act(abuser);
        EXPECT_TRUE(pump(*server, {&abuser, &others.host, &others.joiner}, [&] {
            return abuser.closed;
        })) << abuse.name;
        EXPECT_EQ(server->counts().cut_off, 1U) << abuse.name;
        others.still_play(*server);
        // The bystanders: the abuser no longer counts.
        EXPECT_EQ(server->clients(), 2U) << abuse.name;
    }
}

// Splitting a packet is allowed, and a packet that cannot be read costs only itself: it counts as
// malformed, and the connection stays.
TEST(WebSocketAbuseTest, AFragmentedPacketIsWholeAndAnUnreadableOneIsDroppedAsOverUdp) {
    auto server = open_test_server(true);
    ASSERT_TRUE(server);
    Bystanders others(*server);
    const Bytes whole = on_channel(0, inputs_message(2, 50));
    const std::size_t half = whole.size() / 2;
    // The first half opens the message with the channel byte and is not final; opcode 0 then
    // completes it.
    others.host.send_frame(BINARY, Bytes(whole.begin(), whole.begin() + half), false);
    others.host.send_frame(0, Bytes(whole.begin() + half, whole.end()));
    // The first of three unreadable ones: a packet short of its last byte on channel 1, then bytes
    // on channels 0 and 2 that are no known message.
    Bytes truncated = inputs_message(1, 3);
    truncated.pop_back();
    others.host.send(1, truncated);
    others.host.send(0, {0xee, 1, 2});
    others.host.send(2, {0x99});
    ASSERT_TRUE(pump(*server, {&others.host, &others.joiner},
                     [&] { return !others.joiner.carried.empty(); }));
    // Gives a wrongly relayed packet time to arrive before the list is compared.
    settle(*server, {&others.host, &others.joiner}, milliseconds(100));
    // The joiner gets the packet without its channel byte, and nothing else.
    EXPECT_EQ(others.joiner.carried, std::vector<Bytes>{Bytes(whole.begin() + 1, whole.end())});
    EXPECT_EQ(server->counts().malformed, 3U);
    EXPECT_EQ(server->counts().cut_off, 0U);
    others.still_play(*server);
}

TEST(WebSocketAbuseTest, AHandshakeThatIsNotOursIsRefusedAndCounted) {
    auto server = open_test_server(true);
    ASSERT_TRUE(server);
    Bystanders others(*server);
    // Another protocol, none at all, a different number, and one that only begins like klot.1: the
    // name must match as a whole.
    const std::vector<std::string> offered{"chat", "", "klot.2", "klot.1x"};
    // Held by pointer, so the addresses in all stay good while this vector grows.
    std::vector<std::unique_ptr<WebPlayer>> strangers;
    std::vector<ServerPlayer*> all{&others.host, &others.joiner};
    for (const std::string& subprotocol : offered) {
        strangers.push_back(
            std::make_unique<WebPlayer>("127.0.0.9", *server->web_port(), subprotocol));
        all.push_back(strangers.back().get());
    }
    ASSERT_TRUE(pump(*server, all, [&] {
        return std::all_of(strangers.begin(), strangers.end(),
                           [](const auto& p) { return p->closed || p->refused; });
    }));
    for (const auto& stranger : strangers) {
        EXPECT_FALSE(stranger->connected);
    }
    settle(*server, all, milliseconds(100));
    EXPECT_EQ(server->counts().unshaken, offered.size());
    others.still_play(*server);
}

TEST(WebSocketAbuseTest, OneAddressGetsSixteenConnectionsAndTheOthersTheirs) {
    auto server = open_test_server();
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<WebPlayer>> crowd;
    std::vector<ServerPlayer*> all;
    // One more than an address may have; the test does not care which of them is turned away.
    for (int i = 0; i < 17; ++i) {
        crowd.push_back(std::make_unique<WebPlayer>("127.0.0.3", *server->web_port()));
        all.push_back(crowd.back().get());
    }
    const auto count = [&all](bool ServerPlayer::*flag) {
        return std::count_if(all.begin(), all.end(), [flag](auto* p) { return p->*flag; });
    };
    ASSERT_TRUE(pump(*server, all, [&] {
        return count(&ServerPlayer::connected) == 16 && count(&ServerPlayer::closed) == 1;
    }));
    EXPECT_EQ(server->counts().unshaken, 1U);
    WebPlayer host("127.0.0.4", *server->web_port());
    Player joiner("127.0.0.5", server->port());
    EXPECT_TRUE(relayed_pair(*server, host, joiner));
}

TEST(WebSocketAbuseTest, AConnectionThatSaysNothingIsLetGoAndAClosedBrowserEndsItsMatch) {
    auto server = open_test_server(true);
    ASSERT_TRUE(server);
    Bystanders match(*server);
    // Leaves its handshake undone, unlike quiet, which completes it and then stays silent; so only
    // this one counts as unshaken.
    WebPlayer half_open("127.0.0.9", *server->web_port(), "klot.1", false);
    WebPlayer quiet("127.0.0.10", *server->web_port());
    // A host waiting for its joiner says nothing either, but it answers the server's pings.
    WebPlayer waiting("127.0.0.11", *server->web_port());
    EXPECT_FALSE(code_for(*server, waiting).empty());
    const std::vector<ServerPlayer*> all{&match.host, &match.joiner, &half_open, &quiet, &waiting};
    ASSERT_TRUE(pump(*server, all, [&] { return quiet.connected; }));
    // Up to eight seconds of real time, as the server's own limits have to run out.
    EXPECT_TRUE(pump(
        *server, all, [&] { return half_open.closed && quiet.closed && waiting.pings() > 0; },
        milliseconds(8000)));
    EXPECT_EQ(server->counts().unshaken, 1U);
    EXPECT_FALSE(waiting.closed);
    EXPECT_EQ(server->open_codes(), 1U);
    match.still_play(*server);
    // 0x03e8 is 1000, the status of a normal close, high byte first.
    match.host.send_frame(WebSocketClient::CLOSE,
                          {0x03, 0xe8}); // a close frame: the browser leaves
    EXPECT_TRUE(pump(*server, all, [&] { return match.joiner.closed; }));
    EXPECT_EQ(server->clients(), 1U); // the host still waiting
}

TEST(WebSocketAbuseTest, ABrowserThatAnswersNoPingIsHungUpOnAndItsMatchEnds) {
    // Seven seconds of silence end a connection; the limit of 12 below leaves room for it.
    auto server = open_test_server(false, std::chrono::seconds(7));
    ASSERT_TRUE(server);
    Bystanders match(*server);
    WebPlayer gone_host("127.0.0.9", *server->web_port());
    Player gone_joiner("127.0.0.10", server->port());
    ASSERT_TRUE(relayed_pair(*server, gone_host, gone_joiner));
    // Only after the match is set up: until then it behaves like any browser.
    gone_host.stop_answering_pings();
    const std::vector<ServerPlayer*> all{&match.host, &match.joiner, &gone_host, &gone_joiner};
    // Pinged once idle for five seconds, hung up on once nothing came for seven.
    EXPECT_TRUE(pump(
        *server, all, [&] { return gone_joiner.closed && match.host.pings() > 0; },
        milliseconds(12000)));
    // It was asked before it was dropped; the other host, idle for as long, answered and stays.
    EXPECT_GT(gone_host.pings(), 0);
    EXPECT_FALSE(match.host.closed || match.joiner.closed);
    match.still_play(*server);
}

} // namespace
} // namespace klot::testing
