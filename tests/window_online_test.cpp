// A networked match started on the start screen, driven by real X key events: the host shows
// its code and port and waits with the window answering, a headless joiner joins with them and
// the match runs; Escape gives the wait up.
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/netplay_match.h"
#include "support/run_program.h"
#include "support/start_pictures.h"
#include "support/start_session.h"
#include "support/window_session.h"

namespace {

using klot::start::Command;
using klot::start::StartScreen;
using klot::testing::eventually;
using namespace std::chrono_literals;

class WindowOnlineTest : public klot::testing::StartScreenTest {
  protected:
    void SetUp() override {
        StartScreenTest::SetUp();
        // The host's port is any free one, so that tests side by side never share one.
        klot::testing::write_file(session_.path("config/klot/settings.ini"), "[start]\nport = 0\n");
    }
    // Down to "online", and "host a match" taken there.
    static StartScreen hosting() {
        StartScreen screen{klot::start::Choices{}, std::nullopt, klot::testing::window_offer()};
        for (const Command command :
             {Command::down, Command::down, Command::choose, Command::choose}) {
            screen.handle(command);
        }
        return screen;
    }
};

TEST_F(WindowOnlineTest, AHeadlessJoinerJoinsWithTheCodeShownAndTheMatchRuns) {
    auto host = start_bare({"--mute"});
    ASSERT_TRUE(
        shows(StartScreen{klot::start::Choices{}, std::nullopt, klot::testing::window_offer()}))
        << session_.log();
    ASSERT_EQ(session_.key({"Down", "Down", "Return", "Return"}), 0);
    const auto address = klot::testing::wait_for_host(session_.path("klot.log"));
    ASSERT_TRUE(address) << session_.log();
    StartScreen waiting = hosting();
    waiting.show_host_code(address->code, static_cast<std::uint16_t>(std::stoi(address->port)));
    EXPECT_TRUE(shows(waiting)) << "the code and the port on the screen\n" << session_.log();

    klot::testing::ProgramCall joiner_call;
    joiner_call.arguments = {"--headless", "--real-time", "--join", "127.0.0.1:" + address->port,
                             "--code",     address->code};
    klot::testing::BackgroundProgram joiner(KLOT_BINARY, joiner_call, session_.path("joiner.out"),
                                            session_.path("joiner.err"));
    EXPECT_TRUE(
        eventually([&] { return session_.title() == "Z U B I - K L O T — you: left paddle"; }, 10s))
        << session_.title() << "\n"
        << session_.log() << klot::testing::read_file(session_.path("joiner.err"));
    ASSERT_EQ(session_.key({"space", "space", "a"}), 0);
    host->signal(SIGTERM);
    EXPECT_EQ(host->wait_exit(20s), 0) << session_.log();
    EXPECT_NE(joiner.wait(20), -1) << klot::testing::read_file(session_.path("joiner.err"));
}

TEST_F(WindowOnlineTest, EscapeGivesTheWaitUpAndTheScreenGoesOn) {
    auto host = start_bare({"--mute"});
    ASSERT_TRUE(
        shows(StartScreen{klot::start::Choices{}, std::nullopt, klot::testing::window_offer()}))
        << session_.log();
    ASSERT_EQ(session_.key({"Down", "Down", "Return", "Return"}), 0);
    ASSERT_TRUE(klot::testing::wait_for_host(session_.path("klot.log"))) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    StartScreen online = hosting();
    online.handle(Command::back);
    EXPECT_TRUE(shows(online)) << "back on the online page\n" << session_.log();
    ASSERT_EQ(session_.key({"Escape", "Escape"}), 0);
    EXPECT_EQ(host->wait_exit(20s), 0) << session_.log();
}

} // namespace
