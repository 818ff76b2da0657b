// A networked match started on the start screen, driven by real X key events: the host shows
// its code and port and waits with the window answering, a headless joiner joins with them and
// the match runs; Escape gives the wait up. The window joins a headless host as well.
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

// The window joins: the host's address and code typed on the join page, the match plays with
// the window on the right paddle, and Escape there ends it for both with the same recording.
TEST_F(WindowOnlineTest, TheWindowJoinsAHeadlessHostWithTheAddressAndCodeTyped) {
    klot::testing::ProgramCall host_call;
    host_call.arguments = {"--headless", "--real-time", "--host",
                           "0",          "--record",    session_.path("host.rec")};
    klot::testing::BackgroundProgram host(KLOT_BINARY, host_call, session_.path("host.out"),
                                          session_.path("host.err"));
    const auto address = klot::testing::wait_for_host(session_.path("host.err"));
    ASSERT_TRUE(address) << klot::testing::read_file(session_.path("host.err"));
    const std::string host_address = "127.0.0.1:" + address->port;

    auto klot = start_bare({"--mute", "--record", session_.path("joiner.rec")});
    StartScreen joining{klot::start::Choices{}, std::nullopt, klot::testing::window_offer()};
    ASSERT_TRUE(shows(joining)) << session_.log();
    // Down to "online", there down to "join a match"; its page opens on the address.
    for (const Command command :
         {Command::down, Command::down, Command::choose, Command::down, Command::choose}) {
        joining.handle(command);
    }
    for (const char character : host_address) {
        joining.handle(klot::start::Typed{static_cast<char32_t>(character)});
    }
    joining.handle(Command::down);
    for (const char character : address->code) {
        joining.handle(klot::start::Typed{static_cast<char32_t>(character)});
    }
    ASSERT_EQ(session_.key({"Down", "Down", "Return", "Down", "Return"}), 0);
    ASSERT_EQ(session_.type(host_address), 0);
    ASSERT_EQ(session_.key({"Down"}), 0);
    ASSERT_EQ(session_.type(address->code), 0);
    ASSERT_TRUE(shows(joining)) << "the address and the code typed\n" << session_.log();
    ASSERT_EQ(session_.key({"Return"}), 0);

    EXPECT_TRUE(eventually(
        [&] { return session_.title() == "Z U B I - K L O T — you: right paddle"; }, 10s))
        << session_.title() << "\n"
        << session_.log() << klot::testing::read_file(session_.path("host.err"));
    ASSERT_EQ(session_.key({"space", "space", "Up", "a", "Up"}), 0);
    // Escape ends the match for both; one typed ahead may wait for a pause.
    for (int i = 0;
         i < 20 &&
         !eventually(
             [&] {
                 return klot::testing::read_file(session_.path("host.err")).find("match over") !=
                        std::string::npos;
             },
             500ms);
         ++i) {
        ASSERT_EQ(session_.key({"Escape"}), 0);
    }
    EXPECT_EQ(host.wait(20), 0) << klot::testing::read_file(session_.path("host.err"));
    // Back on the start screen, Escape ends the program.
    std::optional<int> status;
    for (int i = 0; i < 20 && !(status = klot->wait_exit(500ms)); ++i) {
        session_.key({"Escape"});
    }
    EXPECT_EQ(status, 0) << session_.log();

    const std::string host_recording = klot::testing::read_file(session_.path("host.rec"));
    EXPECT_EQ(
        klot::testing::without_comments(host_recording),
        klot::testing::without_comments(klot::testing::read_file(session_.path("joiner.rec"))));
    EXPECT_NE(host_recording.find(" up\n"), std::string::npos) << host_recording;
}

} // namespace
