// What the player chooses on the start screen is in the settings file and comes back at the
// next start, driven by real X key events.
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "backends/start/remembered.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/start_pictures.h"
#include "support/start_session.h"
#include "support/window_session.h"

namespace {

using klot::start::Command;
using klot::start::KeyPressed;
using klot::start::StartScreen;
using klot::testing::eventually;
using namespace std::chrono_literals;

// Presses real keys in the program's window and gives the same choices to a StartScreen object,
// which then serves as the picture the window is expected to show. The fixture adds a look into
// the settings file, repeated until the wanted lines are there or time runs out. One test ends the
// program and starts it again in the same session to see the choices return; the other goes on
// into a match to see the chosen key move its paddle. Keys and commands have to be kept in step,
// or the two screens part.
class WindowChoicesTest : public klot::testing::StartScreenTest {
  protected:
    // A file not written yet reads as empty text, so a look that comes too early finds no line and
    // is tried again.
    std::string settings() const {
        const std::string path = session_.path("config/klot/settings.ini");
        return klot::testing::file_exists(path) ? klot::testing::read_file(path) : "";
    }
    bool settings_hold(const std::vector<std::string>& lines) const {
        return eventually(
            [&] {
                // The file is read afresh on each try, and all the lines must be in that one
                // reading.
                const std::string text = settings();
                for (const std::string& line : lines) {
                    // The line breaks on both sides make it a whole line: "level = 4" is not found
                    // in "level = 40". A line at the very top of the file, with no break before
                    // it, would not be found either.
                    if (text.find("\n" + line + "\n") == std::string::npos) {
                        return false;
                    }
                }
                return true;
            },
            20s);
    }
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
    // Checked while the program still runs, so the choices are known to be written when the match
    // starts and not only at the end.
    EXPECT_TRUE(settings_hold({"play = computer", "computer = left", "level = 4"})) << settings();
    first->signal(SIGTERM);
    ASSERT_EQ(first->wait_exit(20s), 0) << session_.log();

    // The expected screen is built from values set by hand rather than from the file, so a fault
    // in reading the file back would show as a difference.
    klot::session::RememberedChoices remembered;
    remembered.way = klot::session::WayToPlay::computer;
    remembered.computer_left = true;
    remembered.computer_level = 4;
    StartScreen expected{klot::start::choices_from(remembered, {}), std::nullopt,
                         klot::testing::window_offer()};
    auto second = start_bare();
    ASSERT_TRUE(shows(expected)) << "the cursor on the computer\n" << session_.log();
    // One Return is enough to open the computer's page, as the cursor already stands on it.
    ASSERT_EQ(session_.key({"Return"}), 0);
    expected.handle(klot::start::Command::choose);
    EXPECT_TRUE(shows(expected)) << "left, level 4\n" << session_.log();
    ASSERT_EQ(session_.key({"Escape", "Escape"}), 0);
    EXPECT_EQ(second->wait_exit(20s), 0) << session_.log();
}

// A number field of the state file.
double state_field(const std::string& text, const std::string& name) {
    // The number begins after the name, its two quotes, the colon and the space: for left_paddle_y
    // that is 13 + 4 = 17 characters on. A field that is not there gives -1.
    const std::size_t at = text.find("\"" + name + "\": ");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + name.size() + 4));
}

TEST_F(WindowChoicesTest, AKeyChosenByPressingItIsRememberedAndMovesItsPaddle) {
    auto klot = start_bare({"--state", session_.path("state.json")});
    StartScreen expected{klot::start::Choices{}, std::nullopt, klot::testing::window_offer()};
    ASSERT_TRUE(shows(expected)) << session_.log();
    // To the controls, onto "left up: a", and w pressed for it.
    ASSERT_EQ(session_.key({"Down", "Down", "Down", "Down", "Return", "Down", "Return", "w"}), 0);
    // The same seven steps as the keys sent above; the w follows as a KeyPressed, because the
    // screen is then waiting for a key and not for a command.
    for (const Command command : {Command::down, Command::down, Command::down, Command::down,
                                  Command::choose, Command::down, Command::choose}) {
        expected.handle(command);
    }
    expected.handle(KeyPressed{"w"});
    EXPECT_TRUE(shows(expected)) << "left up: w\n" << session_.log();
    EXPECT_TRUE(settings_hold({"left = w,z"})) << settings();

    // Minus and F12 are the game's and the window's: refused, each with its reason shown.
    ASSERT_EQ(session_.key({"Return", "minus"}), 0);
    expected.handle(Command::choose);
    expected.handle(KeyPressed{"-"});
    // Makes sure the expected screen carries the reason, so the comparison that follows cannot
    // pass on two screens without one.
    ASSERT_NE(expected.message().find("slows the game down"), std::string::npos);
    EXPECT_TRUE(shows(expected)) << "the reason on the screen\n" << session_.log();
    // No second Return is needed: after a refusal the screen still waits for a key.
    ASSERT_EQ(session_.key({"F12"}), 0);
    expected.handle(KeyPressed{"f12"});
    ASSERT_NE(expected.message().find("screenshot"), std::string::npos);
    EXPECT_TRUE(shows(expected)) << "no screenshot taken while a key is chosen\n" << session_.log();
    ASSERT_EQ(session_.key({"Escape", "Escape", "Up", "Up", "Up", "Up", "Return"}), 0);
    ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
    ASSERT_EQ(session_.key({"space", "w"}), 0);
    std::this_thread::sleep_for(1s);
    klot->signal(SIGTERM);
    ASSERT_EQ(klot->wait_exit(20s), 0) << session_.log();
    const std::string state = klot::testing::read_file(session_.path("state.json"));
    // A smaller y is higher up. The right paddle was given no key, so it marks the height from
    // which the left one started.
    EXPECT_LT(state_field(state, "left_paddle_y"), state_field(state, "right_paddle_y")) << state;
    EXPECT_TRUE(settings_hold({"left = w,z"})) << settings();
}

} // namespace
