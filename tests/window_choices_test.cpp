// What the player chooses on the start screen is in the settings file and comes back at the
// next start, driven by real X key events.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/start/remembered.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/start_pictures.h"
#include "support/window_session.h"

namespace {

using klot::start::StartScreen;
using klot::testing::eventually;
using klot::testing::WindowSession;
using namespace std::chrono_literals;

class WindowChoicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto missing = session_.missing()) {
            GTEST_SKIP() << *missing;
        }
    }
    std::unique_ptr<klot::testing::Child> start_bare() {
        return session_.start_as_given({}, {{"XDG_CONFIG_HOME", session_.path("config")},
                                            {"XDG_DATA_HOME", session_.path("data")},
                                            {"XDG_PICTURES_DIR", session_.path("pictures")}});
    }
    bool shows(const StartScreen& screen) const {
        const std::vector<unsigned char> expected = klot::testing::start_screen_rgb(screen);
        return eventually([&] { return session_.screenshot() == expected; }, 20s);
    }
    std::string settings() const {
        const std::string path = session_.path("config/klot/settings.ini");
        return klot::testing::file_exists(path) ? klot::testing::read_file(path) : "";
    }
    bool settings_hold(const std::vector<std::string>& lines) const {
        return eventually(
            [&] {
                const std::string text = settings();
                for (const std::string& line : lines) {
                    if (text.find("\n" + line + "\n") == std::string::npos) {
                        return false;
                    }
                }
                return true;
            },
            20s);
    }

    WindowSession session_;
};

TEST_F(WindowChoicesTest, TheComputersSideAndLevelComeBackAtTheNextStart) {
    auto first = start_bare();
    ASSERT_TRUE(
        shows(StartScreen{klot::start::Choices{}, std::nullopt, klot::testing::window_offer()}))
        << session_.log();
    // The computer's page opens on "start": up to the level, one more; up to the side, left.
    ASSERT_EQ(
        session_.key({"Down", "Return", "Up", "Right", "Up", "Right", "Down", "Down", "Return"}),
        0);
    ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
    EXPECT_TRUE(settings_hold({"play = computer", "computer = left", "level = 4"})) << settings();
    first->signal(SIGTERM);
    ASSERT_EQ(first->wait_exit(20s), 0) << session_.log();

    klot::session::RememberedChoices remembered;
    remembered.way = klot::session::WayToPlay::computer;
    remembered.computer_left = true;
    remembered.computer_level = 4;
    StartScreen expected{klot::start::choices_from(remembered, {}), std::nullopt,
                         klot::testing::window_offer()};
    auto second = start_bare();
    ASSERT_TRUE(shows(expected)) << "the cursor on the computer\n" << session_.log();
    ASSERT_EQ(session_.key({"Return"}), 0);
    expected.handle(klot::start::Command::choose);
    EXPECT_TRUE(shows(expected)) << "left, level 4\n" << session_.log();
    ASSERT_EQ(session_.key({"Escape", "Escape"}), 0);
    EXPECT_EQ(second->wait_exit(20s), 0) << session_.log();
}

} // namespace
