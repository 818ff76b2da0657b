#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/netplay_match.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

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

} // namespace
} // namespace klot::testing
