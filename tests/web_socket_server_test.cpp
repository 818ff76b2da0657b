// Browsers at the match server: WebSocket players against ENet players and one another, each
// side on an address of its own, against a server in this process on free ports.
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
using std::chrono::milliseconds;

using MakePlayer =
    std::function<std::unique_ptr<ServerPlayer>(server::MatchServer&, const std::string& ip)>;

std::unique_ptr<ServerPlayer> on_enet(server::MatchServer& server, const std::string& ip) {
    return std::make_unique<Player>(ip, server.port());
}

std::unique_ptr<ServerPlayer> on_web(server::MatchServer& server, const std::string& ip) {
    return std::make_unique<WebPlayer>(ip, *server.web_port());
}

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
        EXPECT_EQ(host->heard.size(), 2U) << sides.name;   // Granted, Relaying
        EXPECT_EQ(joiner->heard.size(), 1U) << sides.name; // Relaying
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
        ASSERT_TRUE(pump(*server, both, [&] {
            return host->carried.size() == sent.size() && joiner->carried.size() == sent.size();
        })) << sides.name;
        for (const ServerPlayer* side : both) {
            for (std::size_t i = 0; i < sent.size(); ++i) {
                // The quick channel may reorder over ENet; each packet still comes whole.
                const auto found =
                    std::find(side->carried.begin(), side->carried.end(), sent[i].second);
                ASSERT_NE(found, side->carried.end()) << sides.name << " " << i;
                EXPECT_EQ(side->carried_on[static_cast<std::size_t>(found - side->carried.begin())],
                          sent[i].first)
                    << sides.name << " " << i;
            }
        }
        EXPECT_EQ(server->counts().relayed, 2 * sent.size()) << sides.name;
        EXPECT_EQ(server->counts().malformed, 0U) << sides.name;
        EXPECT_FALSE(host->closed || joiner->closed) << sides.name;
    }
}

} // namespace
} // namespace klot::testing
