// Browsers at the match server: WebSocket players against ENet players and one another, each
// side on an address of its own, against a server in this process on free ports.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/match_server.h"
#include "session/net/link.h"
#include "session/net/protocol.h"
#include "support/server_players.h"

namespace klot::testing {
namespace {

namespace net = session::net;
using std::chrono::milliseconds;

using MakePlayer =
    std::function<std::unique_ptr<ServerPlayer>(server::MatchServer&, const std::string& ip)>;

// Opens a match server in the test process and sends packets through it between two clients, then
// compares what each side received with what the other sent. The first test takes host and joiner
// from a pair of factories, so one body covers three pairings. The second puts a net::Link on one
// side and a WebPlayer on the other, first joining by code and then hosting. Both halves of it
// finish pairing before they call exchange(), which sends one message per channel in each
// direction. The server is driven from the test's own loops, so a wait has to keep it served.
std::unique_ptr<ServerPlayer> on_enet(server::MatchServer& server, const std::string& ip) {
    return std::make_unique<Player>(ip, server.port());
}

// The server must have a web port by now, as the optional is dereferenced unchecked; the first
// test asserts it before calling either factory.
std::unique_ptr<ServerPlayer> on_web(server::MatchServer& server, const std::string& ip) {
    return std::make_unique<WebPlayer>(ip, *server.web_port());
}

// The factories take the server as an argument because the table of cases is built before any
// server exists, and each case opens its own.
struct Sides {
    const char* name;
    MakePlayer host;
    MakePlayer joiner;
};

TEST(WebSocketServerTest, AMatchWithABrowserOnEitherSideIsCarriedBothWaysOnBothChannels) {
    const std::vector<Sides> cases{
        {"browser hosts, program joins", on_web, on_enet},
        {"program hosts, browser joins", on_enet, on_web},
        {"browser against browser", on_web, on_web},
    };
    for (const Sides& sides : cases) {
        auto server = open_test_server();
        ASSERT_TRUE(server && server->web_port()) << sides.name;
        const auto host = sides.host(*server, "127.0.0.2");
        const auto joiner = sides.joiner(*server, "127.0.0.3");
        // Never offered a direct path: a browser cannot open one.
        ASSERT_TRUE(relayed_pair(*server, *host, *joiner)) << sides.name;
        // The counts are exact, so one message more to either side, such as an offer of a direct
        // path, fails here.
        EXPECT_EQ(host->heard.size(), 2U) << sides.name;   // Granted, Relaying
        EXPECT_EQ(joiner->heard.size(), 1U) << sides.name; // Relaying
        // The entries must differ from one another: they are looked up by their bytes alone, and a
        // repeated one would find the first copy again and be checked against that copy's channel.
        const std::vector<std::pair<std::uint8_t, Bytes>> sent{
            {0, net::encode(net::Ping{1})},
            {1, inputs_message(3, 40)},
            {0, inputs_message(9, 200)},
            {1, net::encode(net::Pong{2})},
        };
        for (const auto& [channel, bytes] : sent) {
            host->send(channel, bytes);
            joiner->send(channel, bytes);
        }
        const std::vector<ServerPlayer*> both{host.get(), joiner.get()};
        // Both sides must hold exactly four packets, so one still missing on either side keeps the
        // wait going.
        ASSERT_TRUE(pump(*server, both, [&] {
            return host->carried.size() == sent.size() && joiner->carried.size() == sent.size();
        })) << sides.name;
        for (const ServerPlayer* side : both) {
            for (std::size_t i = 0; i < sent.size(); ++i) {
                // The quick channel may reorder over ENet; each packet still comes whole.
                const auto found =
                    std::find(side->carried.begin(), side->carried.end(), sent[i].second);
                ASSERT_NE(found, side->carried.end()) << sides.name << " " << i;
                // The lists carried and carried_on run in parallel: the position at which the
                // bytes were found gives the channel they came on.
                EXPECT_EQ(side->carried_on[static_cast<std::size_t>(found - side->carried.begin())],
                          sent[i].first)
                    << sides.name << " " << i;
            }
        }
        // Four packets from each of two sides make 2 * 4 = 8 relayed.
        EXPECT_EQ(server->counts().relayed, 2 * sent.size()) << sides.name;
        EXPECT_EQ(server->counts().malformed, 0U) << sides.name;
        EXPECT_FALSE(host->closed || joiner->closed) << sides.name;
    }
}

// What the desktop program's side and the browser's side each heard of the other.
void exchange(server::MatchServer& server, net::Link& link, WebPlayer& browser) {
    const net::Message ping = net::Ping{5};
    net::Inputs quick;
    quick.taken = 7;
    quick.inputs.push_back(net::FrameInput{12, false, {}, 99});
    link.send(ping);
    link.send_quick(quick);
    browser.send(0, net::encode(net::Pong{6}));
    browser.send(1, inputs_message(4, 3));
    std::vector<net::Message> heard;
    // The link is polled with no wait, so that the server and the browser get their turn between
    // two polls. Whatever receive() returns other than a message is passed over.
    const bool both = pump(server, {&browser}, [&] {
        const net::Received got = link.receive(milliseconds(0));
        if (const auto* message = std::get_if<net::Message>(&got)) {
            heard.push_back(*message);
        }
        return heard.size() == 2 && browser.carried.size() == 2;
    });
    // The indexing of heard below relies on this having stopped the function when a message is
    // missing.
    ASSERT_TRUE(both) << heard.size() << " " << browser.carried.size();
    // Order counts here, unlike in the first test: the ping on channel 0 has to come before the
    // quick inputs on channel 1.
    EXPECT_EQ(browser.carried, (std::vector<Bytes>{net::encode(ping), net::encode(quick)}));
    EXPECT_EQ(browser.carried_on, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(net::encode(heard[0]), net::encode(net::Pong{6}));
    EXPECT_EQ(net::encode(heard[1]), inputs_message(4, 3));
}

TEST(WebSocketServerTest, TheDesktopProgramsLinkJoinsABrowsersMatchAndHostsOneForABrowser) {
    {
        auto server = open_test_server();
        ASSERT_TRUE(server);
        WebPlayer browser("127.0.0.2", *server->web_port());
        const std::string code = code_for(*server, browser);
        ASSERT_FALSE(code.empty());
        // join_through() holds this thread until it has an answer or five seconds are over, so the
        // server and the browser can only move on inside this callback.
        const auto go_on = [&] {
            server->serve(milliseconds(1));
            browser.service();
            return true;
        };
        auto joined =
            net::Link::join_through("127.0.0.1", server->port(), code, milliseconds(5000), go_on);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<net::Link>>(joined));
        net::Link& link = *std::get<std::unique_ptr<net::Link>>(joined);
        EXPECT_TRUE(link.relayed());
        ASSERT_TRUE(pump(*server, {&browser}, [&] { return heard<net::Relaying>(browser); }));
        exchange(*server, link, browser);
    }
    {
        auto server = open_test_server();
        ASSERT_TRUE(server);
        auto listened = net::Link::listen(0);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<net::Link>>(listened));
        net::Link& link = *std::get<std::unique_ptr<net::Link>>(listened);
        WebPlayer browser("127.0.0.3", *server->web_port());
        const auto go_on = [&] {
            server->serve(milliseconds(1));
            browser.service();
            return true;
        };
        const auto offered =
            link.offer_through("127.0.0.1", server->port(), milliseconds(5000), go_on);
        ASSERT_TRUE(std::holds_alternative<net::Granted>(offered));
        // The browser has to be connected before it asks for the match by its code.
        ASSERT_TRUE(pump(*server, {&browser}, [&] { return browser.connected; }));
        browser.ask(net::Seek{net::SERVER_PROTOCOL_VERSION, std::get<net::Granted>(offered).code});
        std::optional<net::PlayerId> joiner;
        ASSERT_TRUE(pump(*server, {&browser}, [&] {
            // The player is kept outside the condition because the Joined event is taken from the
            // link once, while Relaying may reach the browser in a later round.
            const auto event = link.receive_any(milliseconds(0));
            if (event && std::holds_alternative<net::Joined>(event->what)) {
                joiner = event->player;
            }
            return joiner && heard<net::Relaying>(browser);
        }));
        // The link has to be told which player it plays before exchange(), whose send and receive
        // calls name none.
        link.choose(*joiner);
        exchange(*server, link, browser);
    }
}

} // namespace
} // namespace klot::testing
