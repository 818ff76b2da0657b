#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "session/net/match.h"
#include "support/netplay_match.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

namespace net = session::net;

const std::vector<std::string> LEFT_KEYS{"a", "a", "z", "+", "z", "up", "-", "z", "a"};
const std::vector<std::string> RIGHT_KEYS{"up", "down", "down", "-", "up", "a", "+", "shift"};

TEST(NetplayRollbackTest, MatchesThatGuessOverSlowLossyLinksRecordTheSameOnBothSides) {
    struct Case {
        LagLink link;
        bool real_time;
        int frames;
    };
    const std::vector<Case> cases{
        {{0, 0}, false, 10000},
        {{10, 2}, false, 3000},
        {{40, 5}, true, 1500},
        {{100, 2}, true, 900},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.link.one_way_ms) + " ms, " +
                                 std::to_string(c.link.loss_percent) + " % lost" +
                                 (c.real_time ? ", real time" : "");
        std::vector<std::string> pace;
        if (c.real_time) {
            // Four times the start speed: the real pace in a quarter of the time.
            pace = {"--real-time", "--speed", "400"};
        }
        MatchSide host;
        host.script = side_script(LEFT_KEYS, 3, c.frames);
        host.arguments = pace;
        host.arguments.insert(host.arguments.end(), {"--max-frames", std::to_string(c.frames)});
        MatchSide joiner;
        joiner.script = side_script(RIGHT_KEYS, 7, c.frames);
        if (c.real_time) {
            joiner.arguments = {"--real-time"};
        }
        play_match(host, joiner, 120, c.link);
        expect_one_match(host, joiner, name);
        EXPECT_NE(host.state.find("\"frames\": " + std::to_string(c.frames)), std::string::npos)
            << name << host.state;
        if (c.link.one_way_ms > 0) {
            EXPECT_GT(played_again(joiner.err), 0) << name << ": no guess was wrong\n"
                                                   << joiner.err;
        }
    }
}

TEST(NetplayRollbackTest, KeysThatAlwaysComeLateStillEndTheSameOnBothSides) {
    constexpr int FRAMES = 1200;
    MatchSide host;
    host.script = key_every_frame("a", "z", FRAMES);
    host.arguments = {"--max-frames", std::to_string(FRAMES)};
    MatchSide joiner;
    joiner.script = key_every_frame("up", "down", FRAMES);
    play_match(host, joiner, 120, LagLink{20, 0});
    expect_one_match(host, joiner, "a key a frame");
    // Each side plays far more frames again than the match has: nearly every guess was wrong.
    EXPECT_GT(played_again(host.err), FRAMES) << host.err;
    EXPECT_GT(played_again(joiner.err), FRAMES) << joiner.err;
}

// This test hosts behind a slow relay and bids its key for the opening pause at once, before
// klot, joining, reaches the pause: klot's own bid then ends it, and this side hears of the end
// a one-way trip later. Klot plays its first frame no sooner, or it would stand that far ahead
// of this side's keys and soon wait for them.
TEST(NetplayRollbackTest, ASideWhoseBidEndsAPausePlaysOnOnceTheOtherHearsOfTheEnd) {
    using Clock = std::chrono::steady_clock;
    constexpr int ONE_WAY_MS = 200;
    TemporaryDirectory files;
    std::unique_ptr<BackgroundProgram> relay;
    std::unique_ptr<BackgroundProgram> joiner;
    net::HostRequest request;
    request.port = 0;
    request.code = "TEST42";
    request.version = "1.0.0";
    request.rollback = 8;
    request.listening = [&](std::uint16_t port, const std::string& code) {
        const std::string way =
            start_relay(files, std::to_string(port), LagLink{ONE_WAY_MS, 0}, relay);
        write_file(files.path("joiner.script"), "0 key space\n");
        ProgramCall call;
        call.arguments = {"--headless", "--script",         files.path("joiner.script"),
                          "--join",     "127.0.0.1:" + way, "--code",
                          code};
        joiner = std::make_unique<BackgroundProgram>(KLOT_BINARY, call, files.path("joiner.out"),
                                                     files.path("joiner.err"));
    };
    auto made = net::host_match(request);
    ASSERT_TRUE(std::holds_alternative<net::Match>(made)) << read_file(files.path("joiner.err"));
    net::Match& match = std::get<net::Match>(made);
    match.link->send(
        net::PauseBid{0, 0, net::BidKind::key, platform::KeyPress{platform::Key{' ', 57}}});
    // The joiner's bid, then its first input past those it sent before its first frame.
    std::optional<Clock::time_point> bid_came;
    std::optional<Clock::time_point> play_came;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!play_came && Clock::now() < until) {
        net::Received got = match.link->receive(std::chrono::milliseconds(5));
        const auto* message = std::get_if<net::Message>(&got);
        if (message == nullptr) {
            if (!std::holds_alternative<net::Silence>(got)) {
                break; // the joiner went away
            }
            continue;
        }
        if (std::holds_alternative<net::PauseBid>(*message) && !bid_came) {
            bid_came = Clock::now();
        }
        if (const auto* inputs = std::get_if<net::Inputs>(message)) {
            for (const net::FrameInput& input : inputs->inputs) {
                if (input.frame >= static_cast<std::uint64_t>(match.start.delay) && !play_came) {
                    play_came = Clock::now();
                }
            }
        }
    }
    joiner->kill(SIGTERM);
    joiner->wait(10);
    const std::string err = read_file(files.path("joiner.err"));
    ASSERT_TRUE(bid_came && play_came) << err;
    // A one-way trip less what a busy machine may hold one datagram back by.
    EXPECT_GE(*play_came - *bid_came, std::chrono::milliseconds(ONE_WAY_MS / 2)) << err;
}

} // namespace
} // namespace klot::testing
