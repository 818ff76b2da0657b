// A bare klot in a window opens on its start screen, driven by real X key events.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backends/start/start_drawing.h"
#include "files/png_file.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/start_pictures.h"
#include "support/window_session.h"

namespace {

using klot::testing::eventually;
using klot::testing::WindowSession;
using namespace std::chrono_literals;

// The start screen in the 8-bit RGB of a screenshot.
std::vector<unsigned char> picture_of(const klot::start::StartScreen& start) {
    return klot::testing::start_screen_rgb(start);
}

// The start screen as it first stands, or after a match of this way to play.
std::vector<unsigned char>
start_screen_picture(std::optional<klot::start::Play> last_play = std::nullopt) {
    return picture_of(klot::start::StartScreen(klot::start::Choices{}, std::move(last_play),
                                               klot::testing::window_offer()));
}

// A number field of the state file.
double state_field(const std::string& text, const std::string& name) {
    const std::size_t at = text.find("\"" + name + "\": ");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + name.size() + 4));
}

class WindowStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto missing = session_.missing()) {
            GTEST_SKIP() << *missing;
        }
    }
    std::unique_ptr<klot::testing::Child> start_bare(std::vector<std::string> arguments = {}) {
        return session_.start_as_given(std::move(arguments),
                                       {{"HOME", session_.path("home")},
                                        {"XDG_CONFIG_HOME", session_.path("config")},
                                        {"XDG_DATA_HOME", session_.path("data")},
                                        {"XDG_PICTURES_DIR", session_.path("pictures")}});
    }
    bool start_screen_shown(std::optional<klot::start::Play> last_play = std::nullopt) const {
        const std::vector<unsigned char> expected = start_screen_picture(std::move(last_play));
        return eventually([&] { return session_.screenshot() == expected; }, 20s);
    }

    WindowSession session_;
};

TEST_F(WindowStartTest, EscapeOnTheStartScreenQuits) {
    auto klot = start_bare();
    ASSERT_TRUE(start_screen_shown()) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

TEST_F(WindowStartTest, AnEscapeHeldToEndTheMatchDoesNotEndTheProgram) {
    auto klot = start_bare();
    ASSERT_TRUE(start_screen_shown()) << session_.log();
    ASSERT_EQ(session_.key({"Return"}), 0);
    ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
    // Held past the display's repeat delay, it repeats while the start screen is up.
    ASSERT_EQ(klot::testing::run_tool({"xdotool", "keydown", "Escape"}, session_.display()), 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(klot::testing::run_tool({"xdotool", "keyup", "Escape"}, session_.display()), 0);
    ASSERT_TRUE(start_screen_shown(klot::start::TwoPlayers{})) << session_.log();
    EXPECT_FALSE(klot->wait_exit(300ms).has_value()) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

TEST_F(WindowStartTest, TheDisplayGoingAwayUnderItEndsTheProgramWithStatus6) {
    auto klot = start_bare({"--record", session_.path("recording.txt")});
    ASSERT_TRUE(start_screen_shown()) << session_.log();
    session_.server().kill();
    const std::optional<int> status = klot->wait_exit(5s);
    ASSERT_TRUE(status.has_value()) << "still running after its display went away";
    EXPECT_EQ(*status, 6) << session_.log();
    EXPECT_EQ(session_.log(), "klot: the display went away\n");
    EXPECT_FALSE(std::filesystem::exists(session_.path("recording.txt.partial")));
    EXPECT_FALSE(std::filesystem::exists(session_.path("recording.txt")));
}

TEST_F(WindowStartTest, F1ShowsTheHelpPage) {
    auto klot = start_bare();
    ASSERT_TRUE(start_screen_shown()) << session_.log();
    klot::start::StartScreen help{klot::start::Choices{}};
    help.handle(klot::start::KeyPressed{"f1"});
    ASSERT_EQ(help.page(), klot::start::Page::help);
    const std::vector<unsigned char> help_page = picture_of(help);
    ASSERT_EQ(session_.key({"F1"}), 0);
    EXPECT_TRUE(eventually([&] { return session_.screenshot() == help_page; }, 20s));
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_TRUE(start_screen_shown()) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

TEST_F(WindowStartTest, TheComputerPlaysTheMatchChosenThere) {
    // At this clock the serve goes to the computer's side and its paddle moves from frame 1;
    // the time of day would serve away from it as often, and it might not move in 3 s.
    auto klot = start_bare({"--clock", "07:13:21.40", "--state", session_.path("state.json"),
                            "--record", session_.path("recording.txt")});
    ASSERT_TRUE(start_screen_shown()) << session_.log();
    // Down to "against the computer", its page opens on "start".
    ASSERT_EQ(session_.key({"Down", "Return", "Return"}), 0);
    ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
    ASSERT_EQ(session_.key({"space"}), 0);
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_TRUE(start_screen_shown(klot::start::AgainstComputer{})) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_EQ(klot->wait_exit(20s), 0) << session_.log();
    const std::string state = klot::testing::read_file(session_.path("state.json"));
    EXPECT_GT(state_field(state, "frames"), 0) << state;
    // The player pressed space and Escape alone: the right paddle's keys came from the computer.
    const std::string recording = klot::testing::read_file(session_.path("recording.txt"));
    EXPECT_TRUE(recording.find(" up\n") != std::string::npos ||
                recording.find(" down\n") != std::string::npos)
        << recording;
}

TEST_F(WindowStartTest, EscapeInAMatchComesBackToTheStartScreenInTheSameWindow) {
    // The title screen as --two-players shows it, in a session of its own.
    WindowSession direct;
    auto at_once = direct.start({});
    ASSERT_TRUE(direct.title_screen_shown(20s)) << direct.log();
    const std::vector<unsigned char> title_picture = direct.screenshot();
    ASSERT_EQ(direct.key({"Escape"}), 0);
    ASSERT_EQ(at_once->wait_exit(20s), 0) << direct.log();

    auto klot = start_bare();
    ASSERT_TRUE(start_screen_shown()) << session_.log();
    const std::string window = session_.window_ids();
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(window.find('\n'), std::string::npos) << window;
    ASSERT_EQ(session_.key({"Return"}), 0); // two players here
    ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
    EXPECT_TRUE(eventually([&] { return session_.screenshot() == title_picture; }, 5s));
    EXPECT_EQ(session_.window_ids(), window);
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_TRUE(start_screen_shown(klot::start::TwoPlayers{})) << session_.log();
    EXPECT_EQ(session_.window_ids(), window);
    ASSERT_EQ(session_.key({"Return"}), 0); // play again
    ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
    EXPECT_EQ(session_.window_ids(), window);
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_TRUE(start_screen_shown(klot::start::TwoPlayers{})) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

// The mouse chooses too: the cursor moved off "two players here", a click on that line plays it.
TEST_F(WindowStartTest, AClickOnALineTakesIt) {
    auto klot = start_bare();
    ASSERT_TRUE(start_screen_shown()) << session_.log();
    ASSERT_EQ(session_.key({"Down"}), 0); // to "against the computer"
    // Its first line is text row 8, pixels 112 to 127 of the 640 x 480 window.
    ASSERT_EQ(
        session_.xdotool_on_window({"mousemove", "--window", "%1", "100", "120", "click", "1"}), 0);
    ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_TRUE(start_screen_shown(klot::start::TwoPlayers{})) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

// Moving the pointer over a line chooses it. It is moved twice, as the first point the window
// hears of may be taken as where the pointer rested when the screen showed.
TEST_F(WindowStartTest, ThePointerMovedOverALineChoosesIt) {
    auto klot = start_bare();
    ASSERT_TRUE(start_screen_shown()) << session_.log();
    // "against the computer" is text row 10, pixels 144 to 159.
    klot::start::StartScreen screen{klot::start::Choices{}, std::nullopt,
                                    klot::testing::window_offer()};
    screen.handle(klot::start::Pointer{100, 150, false});
    ASSERT_EQ(screen.cursor(), 1);
    ASSERT_EQ(session_.xdotool_on_window({"mousemove", "--window", "%1", "90", "150", "mousemove",
                                          "--window", "%1", "100", "150"}),
              0);
    EXPECT_TRUE(eventually([&] { return session_.screenshot() == picture_of(screen); }, 20s));
    ASSERT_EQ(session_.key({"Return"}), 0);
    screen.handle(klot::start::Command::choose);
    ASSERT_EQ(screen.page(), klot::start::Page::computer);
    EXPECT_TRUE(eventually([&] { return session_.screenshot() == picture_of(screen); }, 20s));
    ASSERT_EQ(session_.key({"Escape", "Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

// The window's own keys act on the start screen as in a match: F12 saves what it shows, and
// Alt+Enter switches the full screen, which the window remembers, rather than choose a line.
TEST_F(WindowStartTest, F12AndAltEnterAreTheWindowsOwnThere) {
    auto klot = start_bare();
    ASSERT_TRUE(start_screen_shown()) << session_.log();
    ASSERT_EQ(session_.key({"F12"}), 0);
    const std::string folder = session_.path("home") + "/Pictures/klot";
    std::vector<std::filesystem::path> shots;
    ASSERT_TRUE(eventually(
        [&] {
            shots.clear();
            if (std::filesystem::exists(folder)) {
                shots.assign(std::filesystem::directory_iterator(folder), {});
            }
            return shots.size() == 1;
        },
        5s))
        << session_.log();
    const klot::files::IndexedImage image = klot::files::load_png_indices(shots.front());
    ASSERT_EQ(image.error, "");
    klot::platform::Framebuffer drawn;
    klot::start::draw_start_screen(klot::start::StartScreen(klot::start::Choices{}, std::nullopt,
                                                            klot::testing::window_offer()),
                                   drawn);
    EXPECT_TRUE(std::equal(image.indices.begin(), image.indices.end(), drawn.pixels().begin(),
                           drawn.pixels().end()));
    EXPECT_NE(session_.log().find(shots.front().filename().string()), std::string::npos)
        << session_.log();

    ASSERT_EQ(session_.key({"alt+Return"}), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(start_screen_shown()) << "Alt+Enter chose a line";
    ASSERT_EQ(session_.key({"Return"}), 0);
    ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_TRUE(start_screen_shown(klot::start::TwoPlayers{})) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
    const std::string settings =
        klot::testing::read_file(session_.path("config") + "/klot/settings.ini");
    EXPECT_NE(settings.find("fullscreen = true"), std::string::npos) << settings;
}

} // namespace
