// The player of recordings in a window, driven by real keys and the mouse: the picture it
// saves at each frame it is sent to is the one a headless replay stopped there leaves.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "backends/watch/timeline.h"
#include "files/png_file.h"
#include "runtime/recording_replay.h"
#include "support/child_process.h"
#include "support/gif_decode.h"
#include "support/run_program.h"
#include "support/window_close.h"
#include "support/window_session.h"

namespace {

using klot::testing::eventually;
using klot::testing::WindowSession;
using namespace std::chrono_literals;

// Index into the replay's palette, which timeline_on_display turns into the colour it looks for.
// It has to agree with what the player draws: with another index the bar would not be recognised
// and watch() would fail after its wait.
constexpr std::uint8_t BAR_INK = 8; // the timeline's bar ahead of the frame reached

// Rallies with a serve after each point.
std::string match_script() {
    std::string text = "clock 12:00:00.50\n0 key space\n";
    for (int i = 1; i <= 12; ++i) {
        const int frame = i * 120;
        text += std::to_string(frame) + " ahead a\n";
        text += std::to_string(frame + 90) + " key space\n";
    }
    return text + "1600 end\n";
}

klot::testing::ProgramRun klot_run(std::vector<std::string> arguments) {
    klot::testing::ProgramCall call;
    call.arguments = std::move(arguments);
    return klot::testing::run_program(KLOT_BINARY, call);
}

// Each test gets a fresh fixture, so a new session, a new recording and a screenshot count of
// zero. The recording is made by the program itself and then opened in this process too, so that
// the tests can take the points, the last frame and the palette from replay_ without asking the
// player.
class WindowWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping, like a failed ASSERT below, returns from SetUp and keeps the test body from
        // running, so no test reaches replay_ while it is still null.
        if (auto missing = session_.missing()) {
            GTEST_SKIP() << *missing;
        }
        klot::testing::write_file(session_.path("match.txt"), match_script());
        const auto recorded = klot_run(
            {"--headless", "--script", session_.path("match.txt"), "--record", recording()});
        ASSERT_EQ(recorded.exit_status, 0) << recorded.err;
        auto opened = klot::runtime::RecordingReplay::open(recording());
        ASSERT_TRUE(
            std::holds_alternative<std::unique_ptr<klot::runtime::RecordingReplay>>(opened));
        replay_ = std::move(std::get<std::unique_ptr<klot::runtime::RecordingReplay>>(opened));
        // The tests index points()[0] and points()[1] without checking the size themselves.
        ASSERT_GE(replay_->points().size(), 3U);
    }
    std::string recording() const { return session_.path("match.rec"); }
    // The screen a headless replay stopped at the frame leaves, as 0xRRGGBB pixels.
    std::vector<std::uint32_t> headless_screen(std::uint64_t frame) const {
        const std::string headless = session_.path("at-" + std::to_string(frame) + ".png");
        const auto run = klot_run({"--headless", "--script", recording(), "--max-frames",
                                   std::to_string(frame), "--screenshot", headless});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        const auto replayed = klot::files::load_png_indices(headless);
        EXPECT_EQ(replayed.error, "");
        return klot::testing::rgb_pixels(replayed);
    }
    // Starts the player on the given recording, or on the fixture's own when the path is empty,
    // and returns once it is paused at frame 0 and visible. The caller must keep the returned
    // child to wait for its exit.
    std::unique_ptr<klot::testing::Child> watch(const std::string& path = {}) {
        // At scale 1 a window pixel is a picture pixel, which timeline_on_display and
        // click_timeline_near both count on. HOME points into the session, so the screenshots and
        // GIFs land under home/Pictures/klot there, where the tests look for them.
        auto klot = session_.start_as_given(
            {"--watch", path.empty() ? recording() : path, "--scale", "1"},
            {{"XDG_CONFIG_HOME", session_.path("config")}, {"HOME", session_.path("home")}});
        EXPECT_TRUE(eventually([&] { return title_says("paused at frame 0 "); }, 20s))
            << session_.title() << "\n"
            << session_.log();
        // The window is found by its title before it is mapped: a click then would miss it.
        EXPECT_TRUE(eventually([&] { return timeline_on_display(); }, 20s)) << session_.log();
        return klot;
    }
    // Whether the display shows the timeline's bar (the window at scale 1 in its top left):
    // most of its row in the bar's colour, the rest being the point marks and the cursor.
    bool timeline_on_display() const {
        // The colour comes from the fixture's match recording even when watch() was given another
        // file, so both must show the bar in the same colour.
        const klot::platform::Rgb6 bar = replay_->screen().palette().at(BAR_INK);
        const std::vector<unsigned char> picture = session_.screenshot();
        // A picture of another size, such as an empty one, counts as not shown yet, and the
        // caller's wait tries again. The check also keeps the offsets computed below within the
        // buffer.
        if (picture.size() != std::size_t{640} * 480 * 3) {
            return false;
        }
        int in_bar_colour = 0;
        for (int x = klot::watch::BAR_LEFT; x < klot::watch::BAR_LEFT + klot::watch::BAR_WIDTH;
             ++x) {
            const std::size_t at = (std::size_t{klot::watch::BAR_TOP + 4} * 640 + x) * 3;
            in_bar_colour += picture[at] == klot::platform::level_to_8bit(bar.red) &&
                             picture[at + 1] == klot::platform::level_to_8bit(bar.green) &&
                             picture[at + 2] == klot::platform::level_to_8bit(bar.blue);
        }
        // This holds near the start of a recording, where almost the whole bar is still ahead.
        // Past the middle, less than half would be in this colour, so it is no test of visibility
        // at a later frame.
        return in_bar_colour > klot::watch::BAR_WIDTH / 2;
    }
    bool title_says(const std::string& words) const {
        return session_.title().find(words) != std::string::npos;
    }
    // Waits for the title to say the player paused at the frame.
    ::testing::AssertionResult paused_at(std::uint64_t frame) const {
        // The space at the end keeps frame 3 from matching a title that says frame 30.
        const std::string words = "paused at frame " + std::to_string(frame) + " ";
        if (eventually([&] { return title_says(words); }, 10s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "title: " << session_.title() << ", not " << words;
    }
    // The frame the title says the player paused at.
    std::uint64_t paused_frame() const {
        const std::regex paused{"paused at frame ([0-9]+) "};
        std::smatch found;
        // The match results point into the searched string, so the title needs a variable that
        // outlives them.
        const std::string title = session_.title();
        return std::regex_search(title, found, paused) ? std::stoull(found[1]) : UINT64_MAX;
    }
    // F12 in the player, and the picture it saved, against a headless replay to the frame.
    ::testing::AssertionResult shot_is_frame(std::uint64_t frame) {
        ++shots_;
        if (session_.key({"F12"}) != 0) {
            return ::testing::AssertionFailure() << "xdotool failed";
        }
        const std::string folder = session_.path("home/Pictures/klot");
        std::vector<std::filesystem::path> saved;
        eventually(
            [&] {
                // Each try lists the folder afresh; without clearing, files seen before would be
                // counted twice. The error_code overload makes a folder that does not exist yet an
                // empty listing instead of an exception.
                saved.clear();
                std::error_code failure;
                for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
                    saved.push_back(entry.path());
                }
                return saved.size() >= shots_;
            },
            10s);
        // Catches both a wait that ran out and one key press that saved more than one file. Past
        // this point there is at least one file, so saved.back() is valid.
        if (saved.size() != shots_) {
            return ::testing::AssertionFailure() << saved.size() << " screenshots, not " << shots_;
        }
        // Directory order is unspecified, so the newest file, the one just taken, is brought to
        // the back by its write time.
        std::sort(saved.begin(), saved.end(), [](const auto& a, const auto& b) {
            return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
        });
        const std::string headless = session_.path("at-" + std::to_string(frame) + ".png");
        const auto run = klot_run({"--headless", "--script", recording(), "--max-frames",
                                   std::to_string(frame), "--screenshot", headless});
        const auto watched = klot::files::load_png_indices(saved.back().string());
        const auto replayed = klot::files::load_png_indices(headless);
        if (run.exit_status != 0 || !watched.error.empty() || !replayed.error.empty()) {
            return ::testing::AssertionFailure() << run.err << watched.error << replayed.error;
        }
        if (watched.indices != replayed.indices || watched.palette != replayed.palette) {
            return ::testing::AssertionFailure() << "the picture at frame " << frame << " differs";
        }
        return ::testing::AssertionSuccess();
    }
    // Clicks the timeline where it picks the frame nearest to the one asked for.
    std::uint64_t click_timeline_near(std::uint64_t frame) const {
        const std::uint64_t last = replay_->last_frame();
        const int x =
            klot::watch::BAR_LEFT + static_cast<int>(frame * (klot::watch::BAR_WIDTH - 1) / last);
        const int y = klot::watch::BAR_TOP + 2;
        session_.xdotool_on_window(
            {"mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "click", "1"});
        return *klot::watch::frame_at(x, y, last);
    }

    WindowSession session_;
    std::unique_ptr<klot::runtime::RecordingReplay> replay_;
    std::size_t shots_ = 0;
};

TEST_F(WindowWatchTest, StepsPointsAndTheEndShowTheRecordedPictures) {
    auto klot = watch();
    const auto& points = replay_->points();
    // Right and period both step one frame ahead, so three keys from frame 0 arrive at 3.
    ASSERT_EQ(session_.key({"Right", "Right", "period"}), 0);
    ASSERT_TRUE(paused_at(3));
    EXPECT_TRUE(shot_is_frame(3));
    ASSERT_EQ(session_.key({"Next", "Next"}), 0);
    ASSERT_TRUE(paused_at(points[1]));
    EXPECT_TRUE(shot_is_frame(points[1]));
    ASSERT_EQ(session_.key({"Left"}), 0);
    ASSERT_TRUE(paused_at(points[1] - 1));
    EXPECT_TRUE(shot_is_frame(points[1] - 1));
    // From one frame before the second point, Prior goes back to the first point and comma one
    // frame further.
    ASSERT_EQ(session_.key({"Prior", "comma"}), 0);
    ASSERT_TRUE(paused_at(points[0] - 1));
    ASSERT_EQ(session_.key({"End"}), 0);
    ASSERT_TRUE(paused_at(replay_->last_frame()));
    EXPECT_TRUE(shot_is_frame(replay_->last_frame()));
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

TEST_F(WindowWatchTest, AClickOnTheTimelineSeeksThere) {
    auto klot = watch();
    // The second target lies before the first, so the clicks seek both forwards and backwards.
    // With a last frame of 1600 they would aim at 1200 and then 320.
    for (const std::uint64_t wanted : {replay_->last_frame() * 3 / 4, replay_->last_frame() / 5}) {
        const std::uint64_t frame = click_timeline_near(wanted);
        ASSERT_TRUE(paused_at(frame));
        EXPECT_TRUE(shot_is_frame(frame));
    }
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

TEST_F(WindowWatchTest, PlayGoesAtTheSpeedChosen) {
    auto klot = watch();
    // Twice faster: four times the recorded pace, for a second.
    ASSERT_EQ(session_.key({"plus", "plus", "space"}), 0);
    // Waiting for the title first makes the second of sleep start when play has really begun.
    ASSERT_TRUE(eventually([&] { return title_says("playing at 4x"); }, 10s)) << session_.title();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(session_.key({"space"}), 0);
    ASSERT_TRUE(eventually([&] { return paused_frame() != UINT64_MAX; }, 10s));
    const std::uint64_t frame = paused_frame();
    // 240 frames a second at the start speed, less what the keys and a loaded machine took.
    EXPECT_GT(frame, 150U);
    EXPECT_LT(frame, 400U);
    EXPECT_TRUE(shot_is_frame(frame));
    // Four steps down from 4x: 2x, 1x, 1/2x, 1/4x.
    ASSERT_EQ(session_.key({"minus", "minus", "minus", "minus"}), 0);
    EXPECT_TRUE(eventually([&] { return title_says("1/4x"); }, 10s)) << session_.title();
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

TEST_F(WindowWatchTest, TheMarkedPartIsExportedAsAGifBesideTheScreenshots) {
    auto klot = watch();
    ASSERT_EQ(session_.key({"Right", "Right", "Right", "bracketleft"}), 0);
    ASSERT_TRUE(paused_at(3));
    // The part starts at frame 3, marked above, and ends at the first point, where Next stops
    // before the end is marked and the export begun.
    ASSERT_EQ(session_.key({"Next", "bracketright", "g"}), 0);
    const std::uint64_t to = replay_->points()[0];
    ASSERT_TRUE(eventually([&] { return title_says("saved "); }, 60s)) << session_.title() << "\n"
                                                                       << session_.log();
    ASSERT_TRUE(paused_at(to));
    const std::string folder = session_.path("home/Pictures/klot");
    std::vector<std::filesystem::path> saved;
    // This iterator throws if the folder is missing, so it has to come after the title has
    // reported the file saved.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        saved.push_back(entry.path());
    }
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_EQ(saved[0].extension(), ".gif");
    EXPECT_TRUE(title_says(saved[0].filename().string())) << session_.title();
    EXPECT_NE(session_.log().find(saved[0].string()), std::string::npos) << session_.log();
    const klot::testing::DecodedGif gif = klot::testing::decode_gif(
        klot::testing::read_file(saved[0].string()), klot::testing::Pictures::first_and_last);
    ASSERT_FALSE(gif.images.empty()) << gif.error;
    // The first and last pictures are compared with frames 3 and the point itself, so both marked
    // ends belong to the GIF.
    EXPECT_EQ(klot::testing::pixels_differing(gif.images.front().picture, headless_screen(3)), 0U);
    EXPECT_EQ(klot::testing::pixels_differing(gif.images.back().picture, headless_screen(to)), 0U);
    ASSERT_EQ(session_.key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
}

TEST_F(WindowWatchTest, AnExportGoesOnWhileThePlayerStepsAndClosingTheWindowStopsIt) {
    // An hour of play, whose export takes seconds.
    const std::string hour = session_.path("hour.rec");
    ASSERT_EQ(klot_run({"--headless", "--computer", "both", "--clock", "12:00:00.00",
                        "--max-frames", "216000", "--record", hour})
                  .exit_status,
              0);
    auto klot = watch(hour);
    // With nothing marked the export covers the whole recording, as the title checked next shows.
    ASSERT_EQ(session_.key({"g"}), 0);
    ASSERT_TRUE(eventually([&] { return title_says("exporting frames 0 to 216000"); }, 20s))
        << session_.title();
    ASSERT_EQ(session_.key({"Right", "Right"}), 0);
    std::string title;
    ASSERT_TRUE(eventually(
        [&] {
            // The title is kept from the very reading that showed frame 2, so the check for
            // "exporting" below looks at the same moment. A fresh reading could come after the
            // title had changed.
            title = session_.title();
            return title.find("paused at frame 2 ") != std::string::npos;
        },
        20s))
        << session_.title();
    EXPECT_NE(title.find("exporting"), std::string::npos) << title << ": it steps meanwhile";
    // A second export asked for while the first still runs is refused with a message.
    ASSERT_EQ(session_.key({"g"}), 0);
    EXPECT_TRUE(eventually([&] { return title_says("one at a time"); }, 20s)) << session_.title();
    // Takes the first line of the window list; without a line break find gives npos and substr
    // returns the whole text.
    const std::string window = session_.window_ids().substr(0, session_.window_ids().find('\n'));
    ASSERT_TRUE(klot::testing::ask_window_to_close(session_.display(), window));
    EXPECT_EQ(klot->wait_exit(20s), 0) << session_.log();
    EXPECT_NE(session_.log().find("the export was stopped; no GIF written"), std::string::npos)
        << session_.log();
    const std::string folder = session_.path("home/Pictures/klot");
    // The folder may never have been created, and is_empty throws on a missing path, so existence
    // is tested first.
    EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder))
        << "no GIF, whole or in part";
}

} // namespace
