// Each match played in a window is kept in the recordings folder, and the recording kept
// replays to the same end.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backends/start/start_screen.h"
#include "runtime/kept_matches.h"
#include "support/child_process.h"
#include "support/run_program.h"
#include "support/start_pictures.h"
#include "support/window_session.h"

namespace {

using klot::testing::read_file;
using klot::testing::WindowSession;
using namespace std::chrono_literals;

// Runs the real program in a window, with its config and data folders inside the session's own,
// and looks at what is left in the recordings folder. Some tests play a match and have the program
// verify the recording that was kept; the others record one headless beforehand and use it to
// drive the list of recordings and the player. The fixture's session holds the folders for all of
// them, even where the last test opens further sessions. A program has to have exited, or its list
// be on the screen, before the files under it are read or changed.
klot::testing::ProgramRun verify(std::vector<std::string> arguments) {
    klot::testing::ProgramCall call;
    call.arguments = std::move(arguments);
    call.arguments.insert(call.arguments.begin(), "--verify");
    return klot::testing::run_program(KLOT_BINARY, call);
}

class WindowKeptMatchTest : public ::testing::Test {
  protected:
    // Skipping here keeps the test body from running at all, so no test has to ask again whether a
    // window can be had.
    void SetUp() override {
        if (auto missing = session_.missing()) {
            GTEST_SKIP() << *missing;
        }
    }
    // Both folders lead into the session, so the settings and recordings of whoever runs the tests
    // are neither read nor changed.
    std::unique_ptr<klot::testing::Child> start(std::vector<std::string> arguments = {}) {
        return session_.start(std::move(arguments), {{"XDG_CONFIG_HOME", session_.path("config")},
                                                     {"XDG_DATA_HOME", session_.path("data")}});
    }
    // Only names the folder and does not create it, since one test checks that the program leaves
    // it absent.
    std::filesystem::path recordings() const { return session_.path("data/klot/recordings"); }
    std::vector<klot::runtime::KeptMatch> kept() const {
        return klot::runtime::kept_matches(recordings());
    }
    // A short match recorded headless into the recordings folder, as if kept; its path, or
    // empty when it could not be recorded.
    std::string keep_a_match() const {
        std::filesystem::create_directories(recordings());
        // The name is fixed because the test that watches this match looks for it in the window's
        // title.
        const std::string kept = (recordings() / "klot-2027-01-04-104232.rec").string();
        klot::testing::write_file(session_.path("match.txt"),
                                  "clock 12:00:00.50\n0 key space\n90 ahead a\n400 end\n");
        klot::testing::ProgramCall record;
        record.arguments = {"--headless", "--script", session_.path("match.txt"), "--record", kept};
        return klot::testing::run_program(KLOT_BINARY, record).exit_status == 0 ? kept : "";
    }
    // A short match: the serve, a few paddle keys, a second of play.
    void play_a_little() {
        ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
        ASSERT_EQ(session_.key({"space"}), 0);
        ASSERT_EQ(session_.key({"a", "a", "z", "Up"}), 0);
        std::this_thread::sleep_for(1s);
    }

    WindowSession session_;
};

TEST_F(WindowKeptMatchTest, AMatchIsKeptWithItsHeaderAndItVerifies) {
    auto klot = start({"--clock", "07:13:21.40", "--state", session_.path("state.json")});
    play_a_little();
    // Escape on its own ends the match and the program; the recording and the state file are read
    // only after that exit.
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_EQ(klot->wait_exit(20s), 0) << session_.log();
    const auto matches = kept();
    ASSERT_EQ(matches.size(), 1U);
    const klot::runtime::KeptMatch& match = matches.front();
    EXPECT_FALSE(match.cut_short);
    EXPECT_EQ(match.way_of_play, "two players here");
    // Only the length of this text is checked, and the text itself is printed when it is wrong.
    EXPECT_EQ(match.played.size(), 19U) << match.played;
    EXPECT_EQ(match.score, "0:0");
    const auto verified = verify({match.path.string(), "--state", session_.path("replay.json")});
    EXPECT_EQ(verified.exit_status, 0) << verified.err;
    EXPECT_NE(verified.out.find("final score 0:0"), std::string::npos) << verified.out;
    // The state at the end of the replay must equal the state at the end of the match byte for
    // byte, which says far more than an equal score.
    EXPECT_EQ(read_file(session_.path("replay.json")), read_file(session_.path("state.json")));
}

TEST_F(WindowKeptMatchTest, AMatchKilledOnTheWayKeepsWhatWasPlayed) {
    auto klot = start({"--clock", "07:13:21.40"});
    play_a_little();
    std::this_thread::sleep_for(1500ms); // past a check line, flushed with it
    // SIGKILL cannot be caught, so the program gets no chance to finish the file: what is read
    // below is what had been written while playing.
    klot->signal(SIGKILL);
    // The program must be gone before its file is read.
    klot->wait_exit(20s);
    const auto matches = kept();
    ASSERT_EQ(matches.size(), 1U);
    EXPECT_TRUE(matches.front().cut_short);
    EXPECT_EQ(matches.front().score, "0:0");
    const auto verified = verify({matches.front().path.string()});
    EXPECT_EQ(verified.exit_status, 4) << "cut short, every check before the cut equal\n"
                                       << verified.err;
    // Tells a recording that merely stops early from one whose replay went another way.
    EXPECT_EQ(verified.err.find("differs"), std::string::npos) << verified.err;
}

TEST_F(WindowKeptMatchTest, NothingIsKeptWhenKeepingIsOffOrTheRecordingIsNamed) {
    // The settings have to be in place before the program starts, and their folder does not exist
    // yet in a new session.
    std::filesystem::create_directories(session_.path("config/klot"));
    klot::testing::write_file(session_.path("config/klot/settings.ini"),
                              "[recordings]\nkeep = false\n");
    auto off = start();
    ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_EQ(off->wait_exit(20s), 0) << session_.log();
    // The folder itself must be missing, not just empty.
    EXPECT_FALSE(std::filesystem::exists(recordings()));

    // With the settings gone, keeping is on again as in the tests above, so only the named
    // recording can be the reason that nothing is kept in the second run.
    std::filesystem::remove(session_.path("config/klot/settings.ini"));
    auto named = start({"--record", session_.path("mine.rec")});
    ASSERT_TRUE(session_.title_screen_shown(20s)) << session_.log();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    ASSERT_EQ(named->wait_exit(20s), 0) << session_.log();
    EXPECT_TRUE(klot::testing::file_exists(session_.path("mine.rec")));
    EXPECT_FALSE(std::filesystem::exists(recordings()));
}

TEST_F(WindowKeptMatchTest, TheStartScreenListsTheKeptMatchesAndWatchesOne) {
    const std::string kept = keep_a_match();
    ASSERT_FALSE(kept.empty());
    // Not start(), after which the other tests find the title screen at once: this one needs the
    // start screen.
    auto klot = session_.start_as_given({}, {{"XDG_CONFIG_HOME", session_.path("config")},
                                             {"XDG_DATA_HOME", session_.path("data")}});
    ASSERT_TRUE(klot::testing::eventually([&] { return !session_.title().empty(); }, 20s))
        << session_.log();
    std::this_thread::sleep_for(300ms); // the start screen takes no key pressed before it showed
    // Down to "watch a recording"; its page opens on the newest kept match.
    ASSERT_EQ(session_.key({"Down", "Down", "Down", "Return", "Return"}), 0);
    // The window's title tells which screen is up and what it is doing, so it is polled here
    // instead of comparing pictures.
    const auto title_has = [&](const std::string& words) {
        return klot::testing::eventually(
            [&] { return session_.title().find(words) != std::string::npos; }, 20s);
    };
    ASSERT_TRUE(title_has("watching klot-2027-01-04-104232.rec")) << session_.title();
    // End takes the player to the end of the recording, where it stands paused; the number of the
    // frame is left out of the check.
    ASSERT_EQ(session_.key({"End"}), 0);
    EXPECT_TRUE(title_has("paused at frame ")) << session_.title();
    // Escape leaves the player for the start screen, and there ends the program.
    ASSERT_EQ(session_.key({"Escape"}), 0);
    // Waiting for the player to be gone keeps the next Escape from reaching it instead of the
    // start screen.
    ASSERT_TRUE(klot::testing::eventually(
        [&] { return session_.title().find("watching") == std::string::npos; }, 20s))
        << session_.title();
    EXPECT_TRUE(klot->running());
    // The start screen has just been shown anew, so it needs the same pause before it takes a key.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

TEST_F(WindowKeptMatchTest, AKeptMatchThatCannotBeWatchedIsRefusedOnTheList) {
    struct Case {
        std::string name;
        bool removed; // since the list showed it; else spoilt
    };
    for (const Case& c : {Case{"spoilt", false}, Case{"removed", true}}) {
        const std::string kept = keep_a_match();
        ASSERT_FALSE(kept.empty()) << c.name;
        // Both cases spoil the file, and the second also removes it later. The line is added at
        // the end, so what stands before it is unchanged.
        klot::testing::write_file(kept, read_file(kept) + "spoilt line\n");
        klot::start::Offer offer = klot::testing::window_offer();
        offer.recordings = {{kept}};
        // The label is made after the file was spoilt, because the program too will read the
        // spoilt file when it fills its list.
        offer.recording_labels = {klot::runtime::list_line(klot::runtime::read_kept_match(kept))};
        klot::start::StartScreen expected{klot::start::Choices{}, std::nullopt, offer};
        // Three steps down and a choice, the same as the four keys sent to the window below.
        for (int i = 0; i < 3; ++i) {
            expected.handle(klot::start::Command::down);
        }
        expected.handle(klot::start::Command::choose);
        // Drawn now, because the expected screen is changed again further down for the picture of
        // the refusal.
        const std::vector<unsigned char> list = klot::testing::start_screen_rgb(expected);

        auto klot = session_.start_as_given({}, {{"XDG_CONFIG_HOME", session_.path("config")},
                                                 {"XDG_DATA_HOME", session_.path("data")}});
        ASSERT_TRUE(klot::testing::eventually([&] { return !session_.title().empty(); }, 20s))
            << session_.log();
        std::this_thread::sleep_for(300ms); // the start screen takes no key pressed before
        ASSERT_EQ(session_.key({"Down", "Down", "Down", "Return"}), 0);
        // The list has to be on the screen before the file may be removed; removed any earlier,
        // the match would not be listed at all.
        ASSERT_TRUE(klot::testing::eventually([&] { return session_.screenshot() == list; }, 20s))
            << c.name;
        if (c.removed) {
            std::filesystem::remove(kept);
        }
        // The reason expected is the program's own: it is asked to watch the same file from the
        // command line, and what it prints is taken as the text. This has to come after the
        // removal, so that the reason is the one for a missing file in that case.
        klot::testing::ProgramCall watch;
        watch.arguments = {"--watch", kept};
        const std::string reason = klot::testing::run_program(KLOT_BINARY, watch).err;
        ASSERT_FALSE(reason.empty()) << c.name;
        // Choosing alone does not refuse anything in the expected screen; it has to be told the
        // reason, as the program does after trying to open the file.
        expected.handle(klot::start::Command::choose);
        expected.refuse_watching(reason);
        const std::vector<unsigned char> refused = klot::testing::start_screen_rgb(expected);
        ASSERT_EQ(session_.key({"Return"}), 0);
        EXPECT_TRUE(
            klot::testing::eventually([&] { return session_.screenshot() == refused; }, 20s))
            << c.name << ": " << session_.log();
        EXPECT_NE(session_.log().find(reason), std::string::npos)
            << c.name << ": and on standard error";
        // A refusal leaves the program on its list, from which one Escape goes back and the next
        // ends it.
        EXPECT_TRUE(klot->running()) << c.name;
        ASSERT_EQ(session_.key({"Escape", "Escape"}), 0);
        EXPECT_EQ(klot->wait_exit(20s), 0) << c.name << ": " << session_.log();
        // The next case must begin with an empty folder, since its expected list holds a single
        // match. keep_a_match() creates the folder again.
        std::filesystem::remove_all(recordings());
    }
}

TEST_F(WindowKeptMatchTest, TheDisplayGoingAwayUnderThePlayerEndsTheProgramWithStatus6) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::vector<std::string> keys; // to the player
    };
    // Recorded once in the fixture's session, whose display is not the one killed, so both cases
    // can watch it.
    const std::string kept = keep_a_match();
    ASSERT_FALSE(kept.empty());
    const std::vector<Case> cases{
        {"from the start screen",
         {"--record", session_.path("unplayed.rec")},
         {"Down", "Down", "Down", "Return", "Return"}},
        {"watching alone", {"--watch", kept}, {}},
    };
    for (const Case& c : cases) {
        // Each case needs a display of its own, as it is killed at the end. The folders given to
        // the program are still the fixture's, where the kept match lies.
        WindowSession session;
        auto klot =
            session.start_as_given(c.arguments, {{"XDG_CONFIG_HOME", session_.path("config")},
                                                 {"XDG_DATA_HOME", session_.path("data")}});
        ASSERT_TRUE(klot::testing::eventually([&] { return !session.title().empty(); }, 20s))
            << c.name << ": " << session.log();
        std::this_thread::sleep_for(300ms); // the start screen takes no key pressed before
        // Started with --watch, the program goes straight to the player and needs no keys.
        if (!c.keys.empty()) {
            ASSERT_EQ(session.key(c.keys), 0) << c.name;
        }
        // The player has to be up before the display is killed, or the loss would be met by the
        // start screen instead.
        ASSERT_TRUE(klot::testing::eventually(
            [&] { return session.title().find("watching") != std::string::npos; }, 20s))
            << c.name << ": " << session.title();
        session.server().kill();
        // No status after five seconds means the program is still running, which is reported apart
        // from a wrong status.
        const std::optional<int> status = klot->wait_exit(5s);
        ASSERT_TRUE(status.has_value()) << c.name << ": still running without its display";
        EXPECT_EQ(*status, 6) << c.name << ": " << session.log();
        // The whole log is compared, so a second line or an extra message from a library would
        // fail.
        EXPECT_EQ(session.log(), "klot: the display went away\n") << c.name;
        // The first case names a recording but only watches a match, so neither the finished file
        // nor its partial form may be left behind.
        EXPECT_FALSE(std::filesystem::exists(session_.path("unplayed.rec.partial"))) << c.name;
        EXPECT_FALSE(std::filesystem::exists(session_.path("unplayed.rec"))) << c.name;
    }
}

} // namespace
