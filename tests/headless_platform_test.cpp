/*
 * Drives the headless platform, and the session code it shares with a live one, through scripts,
 * recordings and the built program. Most tests turn script text into options, build a machine from
 * them, then step it with begin_frame or wait_key_down and look at the keys that reach its queue.
 * The recording tests press keys into a live platform's session, close its display so that the
 * recording is written, and compare the file or play it back headless. Two further tests run the
 * whole binary and judge the files it leaves. Standard input is redirected before a headless
 * machine is built, so that the terminal or pipe the tests run under cannot feed it keys.
 */
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "backends/headless/headless_platform.h"
#include "files/growing_file.h"
#include "files/png_file.h"
#include "session/script.h"
#include "session/session.h"
#include "support/output_files.h"
#include "support/run_program.h"

namespace klot::backends {
using namespace klot::platform;
using namespace klot::session;
using namespace klot::files;
namespace {

// Asked of the session code instead of spelled out, so the whole-file comparisons below do not
// depend on the header's wording.
const std::string RECORDING_HEADER = session::recording_header();

using klot::testing::file_exists;
using klot::testing::folder_entries;
using klot::testing::read_file;
using klot::testing::TemporaryDirectory;

using klot::testing::StandardInputFrom;

// A script that does not parse marks the test as failed but does not stop it: the caller gets null
// and goes on as if it had no script. The name test.txt is what later turns up in messages about a
// script line.
std::shared_ptr<const Script> script_of(std::string_view text) {
    auto parsed = parse_script(std::string{text}, "test.txt");
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->message;
        return nullptr;
    }
    return std::make_shared<const Script>(std::get<Script>(std::move(parsed)));
}

// Sets the script and leaves every other option at its default; a test that needs a frame limit, a
// fixed clock or a recording adds it to the result.
BackendOptions options_with(std::string_view script) {
    BackendOptions options;
    options.session.script = script_of(script);
    return options;
}

// Empties the queue in arrival order, so a second call returns just the keys queued since the
// first.
std::vector<Key> drain(Platform& machine) {
    std::vector<Key> keys;
    while (auto key = machine.keys().pop()) {
        keys.push_back(*key);
    }
    return keys;
}

// What the script names a, b and c must come out as; the tests compare whole queues against these
// values, order included.
constexpr Key KEY_A{97, 30};
constexpr Key KEY_B{98, 48};
constexpr Key KEY_C{99, 46};

// The member is built before each test body runs, so every machine made there finds an empty
// standard input. Without it, a machine that has no script could take keys from whatever the test
// run was started with.
class Headless : public ::testing::Test {
  protected:
    StandardInputFrom no_input{"/dev/null"};
};

// A machine asked for nothing (not value-initialised: GCC 12 then warns wrongly).
const BackendOptions NO_OPTIONS;

// The number on a line counts the polls already made, so "0 key a" arrives on the first
// begin_frame and the two lines at 2 arrive together on the third, in script order. The fourth
// poll finds the script used up and still goes on.
TEST_F(Headless, AnEventIsDeliveredWhenItsPollCountHasBeenMade) {
    HeadlessPlatform machine(options_with("0 key a\n2 key b\n2 ahead c\n"));
    std::vector<std::vector<Key>> seen;
    for (int frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(machine.begin_frame(), Flow::go_on);
        seen.push_back(drain(machine));
    }
    EXPECT_EQ(seen, (std::vector<std::vector<Key>>{{KEY_A}, {}, {KEY_B, KEY_C}, {}}));
}

TEST_F(Headless, APauseQueuesAheadKeysAndEndsOnTheNextKeyLine) {
    // The first pause queues a and b in passing, although no poll has been made and b is marked 7,
    // then takes "50 key c" as the key that ends it.
    HeadlessPlatform machine(options_with("0 ahead a\n7 ahead b\n50 key c\n60 key shift\n"));
    EXPECT_EQ(machine.wait_key_down(0), WaitEnd::key_down);
    EXPECT_EQ(drain(machine), (std::vector<Key>{KEY_A, KEY_B, KEY_C}));
    EXPECT_EQ(machine.frames(), 0u); // the pause moved the script on, not the frames
    EXPECT_EQ(machine.wait_key_down(0), WaitEnd::key_down);
    EXPECT_TRUE(machine.keys().empty()); // Shift ends a pause and queues nothing
    // With the Shift line used up there is no key left to end a third pause, so it reports quit
    // instead of hanging.
    EXPECT_EQ(machine.wait_key_down(0), WaitEnd::quit);
}

// The queue is first in, first out across three sources: b pushed directly, a delivered by the
// poll, c delivered by the pause. Neither a poll nor a pause may clear or reorder what is already
// waiting.
TEST_F(Headless, KeysQueuedBeforeAPauseStayAheadOfTheKeyThatEndsIt) {
    HeadlessPlatform machine(options_with("0 key a\n1 key c\n"));
    machine.keys().push(KEY_B);
    EXPECT_EQ(machine.begin_frame(), Flow::go_on);
    EXPECT_EQ(machine.wait_key_down(0), WaitEnd::key_down);
    EXPECT_EQ(drain(machine), (std::vector<Key>{KEY_B, KEY_A, KEY_C}));
}

TEST_F(Headless, TheRunEndsWhenTheScriptCanGiveAPauseNoKey) {
    TemporaryDirectory directory;
    const std::string shot = directory.path("x.png");
    HeadlessPlatform machine(options_with("0 key a\n3 shot " + shot + "\n"));
    EXPECT_EQ(machine.wait_key_down(0), WaitEnd::key_down);
    EXPECT_EQ(machine.begin_frame(), Flow::go_on);
    // The remaining line is a shot marked 3, and one poll has been made. The pause runs through it
    // in search of a key line, finds none and ends the run.
    EXPECT_EQ(machine.wait_key_down(0), WaitEnd::quit);
    EXPECT_TRUE(file_exists(shot)); // carried out on the way to the end
    // No script and an empty standard input: nothing could end a pause without a time limit.
    HeadlessPlatform no_script(NO_OPTIONS);
    EXPECT_EQ(no_script.wait_key_down(0), WaitEnd::quit);
}

// Where the other tests pass 0 for a pause with no time limit, 91 is a limit in clock ticks. The
// pause adds 91 / CLOCK_TICKS_PER_SECOND seconds to the virtual time, and let_time_pass adds its
// 2.5 seconds on top of that.
TEST_F(Headless, ATimedPauseWithNoKeyLastsItsTicksInMachineTime) {
    HeadlessPlatform machine(NO_OPTIONS);
    EXPECT_EQ(machine.wait_key_down(91), WaitEnd::timeout);
    EXPECT_DOUBLE_EQ(machine.virtual_seconds(), 91 / CLOCK_TICKS_PER_SECOND);
    EXPECT_EQ(machine.let_time_pass(2.5), Flow::go_on);
    EXPECT_DOUBLE_EQ(machine.virtual_seconds(), 91 / CLOCK_TICKS_PER_SECOND + 2.5);
}

TEST_F(Headless, AnEndLineEndsTheRunAtAPollOrInAPause) {
    // The second poll, with one poll already made, carries out both lines marked 1: a is queued
    // first, then the end line turns the result into quit. The key stays readable after the quit,
    // and b at 5 is not reached.
    HeadlessPlatform at_frame(options_with("1 key a\n1 end\n5 key b\n"));
    EXPECT_EQ(at_frame.begin_frame(), Flow::go_on);
    EXPECT_EQ(at_frame.begin_frame(), Flow::quit);
    EXPECT_EQ(drain(at_frame), (std::vector<Key>{KEY_A}));
    // The pause meets the end line before the key line that would have ended it, so the order of
    // the lines decides.
    HeadlessPlatform in_pause(options_with("4 end\n5 key b\n"));
    EXPECT_EQ(in_pause.wait_key_down(0), WaitEnd::quit);
}

TEST_F(Headless, MaxPollsEndsTheRunAtTheStartOfTheNextPoll) {
    TemporaryDirectory directory;
    const std::string shot = directory.path("last.png");
    BackendOptions options = options_with("3 shot " + shot + "\n");
    // Three polls go on and the fourth reports quit. The shot is marked 3, so it falls due at that
    // same fourth poll and must not be lost to the limit.
    options.session.max_frames = 3;
    HeadlessPlatform machine(options);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(machine.begin_frame(), Flow::go_on) << frame;
    }
    EXPECT_EQ(machine.begin_frame(), Flow::quit);
    EXPECT_TRUE(file_exists(shot)); // the events due at that frame are still carried out

    // Zero is a real limit and does not mean unlimited: the very first poll already ends the run.
    BackendOptions none;
    none.session.max_frames = 0;
    HeadlessPlatform at_once(none);
    EXPECT_EQ(at_once.begin_frame(), Flow::quit);
}

// A clock line carries no poll count of its own. One at the head of the script holds from the
// start, and a later one takes effect together with the line before it.
TEST_F(Headless, TheClockIsFixedThenTheScriptsLatestLineThenTheRealTime) {
    HeadlessPlatform scripted(
        options_with("clock 01:02:03.04\n2 key a\nclock 05:06:07.08\n9 key b\n"));
    EXPECT_EQ(format_clock(scripted.time_of_day()), "01:02:03.04"); // in force from the start
    scripted.begin_frame();
    scripted.begin_frame();
    EXPECT_EQ(format_clock(scripted.time_of_day()), "01:02:03.04");
    scripted.begin_frame(); // carries out "2 key a", and the clock after it
    EXPECT_EQ(format_clock(scripted.time_of_day()), "05:06:07.08");

    BackendOptions fixed = options_with("clock 01:02:03.04\n");
    // The script has a clock line too, so this shows that the fixed clock wins over it. The last
    // field is in hundredths, hence 50 printed as ".50".
    fixed.session.fixed_clock = TimeOfDay{12, 0, 0, 50};
    HeadlessPlatform fixed_machine(fixed);
    EXPECT_EQ(format_clock(fixed_machine.time_of_day()), "12:00:00.50");

    // With neither a script nor a fixed clock the value depends on when the test runs, so only the
    // range of each field can be checked.
    HeadlessPlatform real(NO_OPTIONS);
    const TimeOfDay now = real.time_of_day();
    EXPECT_TRUE(now.hours >= 0 && now.hours < 24 && now.minutes >= 0 && now.minutes < 60 &&
                now.seconds >= 0 && now.seconds < 60 && now.hundredths >= 0 &&
                now.hundredths < 100);
}

TEST_F(Headless, ShotAndStateLinesSaveAndAFailedShotLetsTheRunGoOn) {
    TemporaryDirectory directory;
    const std::string shot = directory.path("frame.png");
    // Declared before the machine because the save_state hook holds a reference to it and must not
    // outlive it.
    std::vector<std::string> states;
    // The second shot goes to a folder that is not there, so saving it fails while the first one
    // succeeds. The state line is marked 1 and has to wait for the second poll.
    BackendOptions options = options_with("0 shot " + shot + "\n0 shot " +
                                          directory.path("missing/x.png") + "\n1 state s.json\n");
    options.session.save_state = [&states](const std::string& path) {
        states.push_back(path);
        return true;
    };
    HeadlessPlatform machine(options);
    // Set before the poll, since the shot is taken inside begin_frame and holds the screen as it
    // is then.
    machine.screen().set_pixel(3, 4, 12);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(machine.begin_frame(), Flow::go_on);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // The message names the script and the line at fault: the failing shot is the second line of
    // test.txt.
    EXPECT_NE(errors.find("test.txt:2: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("missing/x.png"), std::string::npos) << errors;
    IndexedImage image = load_png_indices(shot);
    ASSERT_EQ(image.error, "");
    // Pixels are stored row by row, so column 3 of row 4 lies at 4 * SCREEN_WIDTH + 3.
    EXPECT_EQ(image.indices.at(4 * SCREEN_WIDTH + 3), 12);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(machine.begin_frame(), Flow::go_on);
    EXPECT_EQ(states, (std::vector<std::string>{"s.json"}));
}

TEST_F(Headless, ClosingTheDisplayBlanksTheScreen) {
    HeadlessPlatform machine(NO_OPTIONS);
    EXPECT_TRUE(machine.open_display());
    // Filled with a colour other than 0, so the zeros found below must come from close_display and
    // not from a screen that was blank anyway.
    machine.screen().fill_all(4);
    machine.close_display();
    for (std::uint8_t colour : machine.screen().pixels()) {
        // ASSERT stops at the first wrong pixel; EXPECT would print one failure for each of them.
        ASSERT_EQ(colour, 0);
    }
}

// With a script, it is the only source of keys: a redirected input is not read even once the
// script has no key line left, and a pause then can never end with a key.
TEST(HeadlessInput, RedirectedInputIsNotReadWhileAScriptPlays) {
    TemporaryDirectory directory;
    // Three bytes that would be keys if the machine read its input, so any of them turning up in
    // the queue gives the mistake away.
    klot::testing::write_file(directory.path("in"), "az\x1b");
    StandardInputFrom input(directory.path("in"));
    HeadlessPlatform machine(options_with("0 key a\n2 shot " + directory.path("s.png") + "\n"));
    EXPECT_EQ(machine.input_source(), InputSource::console);
    EXPECT_EQ(machine.wait_key_down(0), WaitEnd::key_down);
    EXPECT_EQ(machine.input_source(), InputSource::console);
    // Takes out the scripted a, so that the empty queue at the end shows that nothing came from
    // the file.
    drain(machine);
    EXPECT_EQ(machine.wait_key_down(0), WaitEnd::quit);
    EXPECT_TRUE(machine.keys().empty());
}

// A platform that takes its keys live, as the window does, through the shared session.
class LivePlatform final : public Platform {
  public:
    // The session receives a reference to the platform that contains it, while just the Platform
    // base is complete. The two share one lifetime, with the platform as owner.
    explicit LivePlatform(const BackendOptions& options) : session(*this, options.session) {}
    bool open_display() override { return true; }
    // Finishing the session is what writes the recording, so a test has to close the display
    // before it reads the file.
    void close_display() override { session.finish(); }
    // A stub: the tests act out a live pause by pressing a key into the session with
    // Moment::in_pause, and do not wait here.
    WaitEnd wait_key_down(std::uint32_t) override { return WaitEnd::quit; }
    Flow let_time_pass(double) override { return Flow::go_on; }
    TimeOfDay time_of_day() override { return session.time_of_day(); }

    Session session;

  protected:
    Flow deliver_due_events() override { return session.deliver_due_events(); }
};

// One step of a made-up game, or a key pressed live between two of them.
struct Step {
    enum Kind { frame, pause, read_clock, live_key } kind;
    KeyPress press{}; // pause: the key that ends it; live_key: the key pressed
};

// What the game saw: the key each frame read, each pause's end and each clock read.
std::vector<std::string> play(Platform& machine, const std::vector<Step>& steps, Session* live) {
    std::vector<std::string> seen;
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::frame: {
            machine.begin_frame();
            // Takes at most one key per frame, so keys typed in a burst carry over to later frames
            // and their order in the queue shows in the result.
            auto key = machine.keys().pop();
            seen.push_back(key ? name_of(KeyPress{key}) : "-");
            break;
        }
        case Step::pause:
            if (live != nullptr) {
                // A live pause ends on the key given, so it counts as "pause" without asking. On
                // playback the machine must find a key line of its own, or "quit" in the list
                // shows where the runs part.
                live->key_down(step.press, Moment::in_pause);
                seen.push_back("pause");
            } else {
                seen.push_back(machine.wait_key_down(0) == WaitEnd::key_down ? "pause" : "quit");
            }
            break;
        case Step::read_clock:
            seen.push_back(format_clock(machine.time_of_day()));
            break;
        case Step::live_key:
            if (live != nullptr) {
                live->key_down(step.press, Moment::outside_pause);
            }
            break;
        }
    }
    return seen;
}

// The name must be one that key_from_name knows, as the result is dereferenced at once.
KeyPress press(std::string_view name) {
    return *key_from_name(name);
}

TEST(Recording, APlaybackOfTheRecordingSeesWhatTheLiveSessionSaw) {
    // Since a frame reads one key, x, b and a are read by the first three frames in that order,
    // although a came in by a pause and the other two outside one.
    const std::vector<Step> steps = {
        {Step::live_key, press("x")}, // before the clock is read: still after it on playback
        {Step::read_clock},
        {Step::live_key, press("b")}, // typed ahead of the title's pause
        {Step::pause, press("a")},
        {Step::frame},
        {Step::frame},
        {Step::live_key, press("up")},
        {Step::live_key, press("shift")},
        {Step::frame},
        {Step::live_key, press("z")}, // queued just before a pause at the same frame count
        {Step::pause, press("shift")},
        {Step::frame},
        {Step::frame},
        {Step::pause, press("code 0 0")},
        {Step::frame},
        {Step::frame},
    };
    std::vector<Step> crowded = steps;
    // The burst goes in after the first frame, while b and a are still waiting in the queue.
    for (int i = 0; i < 17; ++i) { // more than the queue holds: both runs drop the same ones
        crowded.insert(crowded.begin() + 5, Step{Step::live_key, press("-")});
    }
    // Enough extra frames to read out whatever is still queued, so that the keys kept after the
    // overflow are compared as well.
    crowded.insert(crowded.end(), 17, Step{Step::frame});

    for (const auto& plan : {steps, crowded}) {
        TemporaryDirectory directory;
        BackendOptions live_options;
        live_options.session.record_path = directory.path("session.txt");
        live_options.session.fixed_clock =
            TimeOfDay{3, 4, 5, 6}; // never the time the replay runs at
        LivePlatform live(live_options);
        const std::vector<std::string> live_seen = play(live, plan, &live.session);
        live.close_display();

        auto parsed = parse_script(read_file(live_options.session.record_path), "session.txt");
        // The streamed part is evaluated only if the check fails, and then the variant does hold
        // the error.
        ASSERT_TRUE(std::holds_alternative<Script>(parsed))
            << std::get<ScriptError>(parsed).message;
        // No fixed clock is set here, so the clock read on playback has to come from the
        // recording's own clock line.
        BackendOptions replay_options;
        replay_options.session.script = std::make_shared<const Script>(std::get<Script>(parsed));
        StandardInputFrom no_input("/dev/null");
        HeadlessPlatform replay(replay_options);
        EXPECT_EQ(play(replay, plan, nullptr), live_seen);
    }
}

// Keys pressed outside a pause become "ahead" lines and keys that end a pause become "key" lines,
// each marked with the polls made so far. The clock line stands first even though escape was
// pressed before the clock was read. Closing adds the end line with the final count, here 2.
TEST(Recording, TheFileHoldsTheClockAndEveryKeyDownAsScriptLines) {
    TemporaryDirectory directory;
    BackendOptions options;
    options.session.record_path = directory.path("r.txt");
    options.session.fixed_clock = TimeOfDay{7, 8, 9, 10};
    LivePlatform live(options);
    live.session.key_down(press("escape"), Moment::outside_pause);
    live.time_of_day();
    live.time_of_day(); // only the first read is recorded
    live.session.key_down(press("a"), Moment::in_pause);
    live.begin_frame();
    live.begin_frame();
    live.session.key_down(press("ctrl"), Moment::outside_pause);
    live.session.key_down(press("code 253 0"), Moment::in_pause);
    live.close_display();
    EXPECT_EQ(read_file(options.session.record_path), RECORDING_HEADER + "clock 07:08:09.10\n"
                                                                         "0 ahead escape\n"
                                                                         "0 key a\n"
                                                                         "2 ahead ctrl\n"
                                                                         "2 key code 253 0\n"
                                                                         "2 end game\n");
}

// A recording holds where a key really arrived, not what its script line said. The pause takes "5
// key b" before any poll, so it is recorded as "0 key b". No pause is open when c falls due at the
// tenth poll, with nine made, so "9 key c" becomes "9 ahead c".
TEST(Recording, PlayedKeysAreRecordedAtThePollTheyWereCarriedOut) {
    TemporaryDirectory directory;
    StandardInputFrom no_input("/dev/null");
    BackendOptions options = options_with("clock 10:00:00.00\n0 ahead a\n5 key b\n9 key c\n");
    options.session.record_path = directory.path("r.txt");
    HeadlessPlatform machine(options);
    machine.time_of_day();
    EXPECT_EQ(machine.wait_key_down(0), WaitEnd::key_down);
    for (int i = 0; i < 10; ++i) {
        machine.begin_frame();
    }
    machine.close_display();
    EXPECT_EQ(read_file(options.session.record_path), RECORDING_HEADER + "clock 10:00:00.00\n"
                                                                         "0 ahead a\n"
                                                                         "0 key b\n"
                                                                         "9 ahead c\n"
                                                                         "10 end game\n");
}

TEST(Recording, TheFileAppearsWholeWhenTheDisplayCloses) {
    TemporaryDirectory directory;
    BackendOptions options;
    options.session.record_path = directory.path("r.txt");
    {
        LivePlatform live(options);
        live.session.key_down(press("a"), Moment::in_pause);
        live.begin_frame();
        // A key and a poll have been recorded by now, yet nothing may stand under the final name
        // before the close.
        EXPECT_FALSE(file_exists(options.session.record_path));
        live.close_display();
        EXPECT_TRUE(file_exists(options.session.record_path));
        live.close_display(); // a second close leaves the file as it was
    }
    EXPECT_EQ(read_file(options.session.record_path), RECORDING_HEADER + "0 key a\n1 end game\n");
    // The recording is the sole entry left in the folder, so no side file remains after the close.
    EXPECT_EQ(folder_entries(directory.path("")), std::vector<std::string>{"r.txt"});
}

// A run killed at any moment leaves every check it took in the side file, those taken before
// the game reads the clock too: each one is written out with the lines before it.
TEST(Recording, EachCheckReachesTheSideFileAsItIsTaken) {
    TemporaryDirectory directory;
    BackendOptions options;
    options.session.record_path = directory.path("r.txt");
    options.session.fixed_clock = TimeOfDay{1, 2, 3, 4};
    // Both hooks below read this one variable by reference, so assigning to it is how the test
    // scores a point.
    int points = 0;
    options.session.check_fields = [&points] {
        return std::vector<CheckField>{{"points", std::to_string(points)}};
    };
    options.session.points_scored = [&points] { return static_cast<std::uint64_t>(points); };
    LivePlatform live(options);
    const std::string side = options.session.record_path + std::string{SIDE_FILE_SUFFIX};
    // Reads the side file afresh on every call, while the session is still running. A line that
    // starts "3 check " gives "3", the text before its first space.
    const auto check_lines = [&side] { // the frame count of each check line
        std::vector<std::string> frames;
        std::istringstream text{read_file(side)};
        for (std::string line; std::getline(text, line);) {
            if (line.find(" check ") != std::string::npos) {
                frames.push_back(line.substr(0, line.find(' ')));
            }
        }
        return frames;
    };
    live.begin_frame(); // the first frame checks at once
    EXPECT_EQ(check_lines(), std::vector<std::string>{"0"});
    live.begin_frame();
    live.begin_frame();
    // Three polls have been made, so the check falls at frame 3; frames 1 and 2 had no change in
    // points and left no line.
    points = 1; // a point scored checks at the next frame
    live.begin_frame();
    EXPECT_EQ(check_lines(), (std::vector<std::string>{"0", "3"}));
    // Reading the clock between two checks must neither lose nor repeat the lines already written.
    live.time_of_day();
    points = 2;
    live.begin_frame();
    EXPECT_EQ(check_lines(), (std::vector<std::string>{"0", "3", "4"}));
    live.close_display();
}

TEST(Recording, AFileThatCannotBeWrittenIsReportedByName) {
    TemporaryDirectory directory;
    BackendOptions options;
    options.session.record_path = directory.path("no/such/dir/r.txt");
    ::testing::internal::CaptureStderr();
    // Built inside the capture, and closed before it ends, so the message is caught at whichever
    // step it is printed.
    LivePlatform live(options);
    live.session.key_down(press("a"), Moment::in_pause);
    live.close_display();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("no/such/dir/r.txt"), std::string::npos) << errors;
    EXPECT_FALSE(file_exists(options.session.record_path));
}

// The program itself: a recorded run and its replay end on the same pixels and state.
TEST(HeadlessProgram, AReplayedRecordingReproducesTheRun) {
    TemporaryDirectory directory;
    // Each run leaves a picture and a state file under its own name, so the two can be compared
    // afterwards. The frame limit keeps a run from going on for ever.
    auto run = [&](const std::string& script, const std::string& name,
                   std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"--headless",
                                              "--script",
                                              script,
                                              "--max-frames",
                                              "1500",
                                              "--screenshot",
                                              directory.path(name + ".png"),
                                              "--state",
                                              directory.path(name + ".json")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        klot::testing::ProgramCall call;
        call.arguments = std::move(arguments);
        return klot::testing::run_program(KLOT_BINARY, call);
    };
    const std::string recording = directory.path("recording.txt");
    auto first =
        run(std::string{KLOT_FIXTURES} + "/scripts/rally.txt", "first", {"--record", recording});
    // ASSERT, because the second run takes the first one's recording as its script and would mean
    // nothing without it.
    ASSERT_EQ(first.exit_status, 0) << first.err;
    auto second = run(recording, "second", {});
    ASSERT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(read_file(directory.path("first.json")), read_file(directory.path("second.json")));
    EXPECT_EQ(read_file(directory.path("first.png")), read_file(directory.path("second.png")));
    // rfind with position 0 looks at the very start of the text only, so this means "begins with
    // the header and then a clock line".
    EXPECT_EQ(read_file(recording).rfind(RECORDING_HEADER + "clock ", 0), 0u);
}

TEST(HeadlessProgram, RedirectedInputIsPlayedToTheEscapeThatEndsIt) {
    TemporaryDirectory directory;
    klot::testing::ProgramCall call;
    call.arguments = {"--headless", "--clock", "12:00:00.50", "--state", directory.path("s.json")};
    call.input = klot::testing::Input::pipe;
    // Four bytes go in and the state must report four frames. The last byte, 0x1b, is the 27
    // expected under key_text.
    call.input_bytes = "aaz\x1b";
    auto run = klot::testing::run_program(KLOT_BINARY, call);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string state = read_file(directory.path("s.json"));
    EXPECT_NE(state.find("\"key_text\": [27]"), std::string::npos) << state;
    EXPECT_NE(state.find("\"frames\": 4"), std::string::npos) << state;
}

} // namespace
} // namespace klot::backends
