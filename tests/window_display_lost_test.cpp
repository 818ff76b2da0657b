// The X server goes away in the middle of a rally: the run ends at once, with every output
// it was asked for written whole, one line saying why, and its own exit status.
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/output_files.h"
#include "support/window_session.h"

namespace {

using klot::testing::check_file;
using klot::testing::FileCheck;
using namespace std::chrono_literals;

constexpr int DISPLAY_LOST_STATUS = 6;
constexpr int ROUNDS = 8;

TEST(DisplayLost, EndsTheRunWithEveryOutputWritten) {
    std::mt19937 random(9);
    std::uniform_int_distribution<int> rally_ms(0, 400);
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        klot::testing::WindowSession session;
        if (auto missing = session.missing()) {
            GTEST_SKIP() << *missing;
        }
        auto klot = session.start({"--scale", "1", "--record", "session.txt", "--state",
                                   "state.json", "--screenshot", "screen.png"});
        ASSERT_TRUE(session.title_screen_shown(10s)) << session.log();
        ASSERT_EQ(session.key({"space"}), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(rally_ms(random)));
        session.server().kill();

        const std::optional<int> status = klot->wait_exit(5s);
        ASSERT_TRUE(status.has_value()) << "still running after its display went away";
        EXPECT_EQ(*status, DISPLAY_LOST_STATUS) << session.log();
        EXPECT_EQ(session.log(), "klot: the display went away\n");
        EXPECT_EQ(check_file(session.path("state.json"), FileCheck::state_json), "");
        EXPECT_EQ(check_file(session.path("screen.png"), FileCheck::png), "");
        EXPECT_EQ(check_file(session.path("session.txt"), FileCheck::recording), "");
    }
}

} // namespace
