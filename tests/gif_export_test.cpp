// klot --export-gif, read back with the GIF library and composed as a viewer shows it, against
// the screens of headless runs stopped at the same frames.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <future>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/png_file.h"
#include "runtime/gif_export.h"
#include "support/gif_decode.h"
#include "support/output_files.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

const std::string RECORDING = KLOT_FIXTURES "/recordings/v1_rally_1500.txt";

// Whether the process has a handler of its own for SIGINT, from its caught-signal mask.
bool catches_sigint(int pid) {
    // Linux only: the kernel lists a process's signal masks in this file.
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigCgt:")) {
            // The mask is hexadecimal, with signal n at bit n - 1. SIGINT is 2, so a process that
            // catches it alone shows 2, and 1 << 1 picks that bit. The 7 skips "SigCgt:", and
            // stoull skips the blank space after it.
            return (std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGINT - 1))) != 0;
        }
    }
    // Without such a line the answer is no, which lets a caller that polls ask again.
    return false;
}

// Runs the klot binary and reads back what it wrote. Each test gets a fixture of its own, and so
// an empty folder of its own, which is why tests can count the folder's entries to prove that
// nothing was left behind.
class GifExportTest : public ::testing::Test {
  protected:
    // Checks nothing itself, so that tests of refusals can expect a failing exit status.
    static ProgramRun klot(const std::vector<std::string>& arguments) {
        ProgramCall call;
        call.arguments = arguments;
        return run_program(KLOT_BINARY, call);
    }
    // The screen of a headless replay stopped after frames frames.
    std::vector<std::uint32_t> screen_after(std::uint64_t frames) const {
        const std::string shot = files.path("after-" + std::to_string(frames) + ".png");
        const ProgramRun run = klot({"--headless", "--script", RECORDING, "--max-frames",
                                     std::to_string(frames), "--screenshot", shot});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        // The member named files does not hide the namespace here: a name before :: is looked up
        // among namespaces and types only.
        const files::IndexedImage image = files::load_png_indices(shot);
        EXPECT_EQ(image.error, "");
        return rgb_pixels(image);
    }
    // Exports RECORDING with the given options added; an empty range exports all of it. Every call
    // writes the same export.gif, so results are compared through the DecodedGif returned and not
    // through the file.
    DecodedGif exported(std::vector<std::string> range) const {
        const std::string gif = files.path("export.gif");
        std::vector<std::string> arguments{"--export-gif", gif, "--script", RECORDING};
        arguments.insert(arguments.end(), range.begin(), range.end());
        const ProgramRun run = klot(arguments);
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "") << "the bell's byte is no picture";
        // Callers look at the pictures of the first and last images only; delays and rectangles
        // are read from every image.
        DecodedGif decoded = decode_gif(read_file(gif), Pictures::first_and_last);
        EXPECT_EQ(decoded.error, "");
        return decoded;
    }
    TemporaryDirectory files;
};

TEST_F(GifExportTest, TheLastPictureIsTheScreenAfterTheLastFrame) {
    for (const std::uint64_t frame : {1, 100, 500, 1000, 1500}) {
        // --to is given the same number as --max-frames in screen_after, so this also holds the
        // two options to one way of counting frames.
        const DecodedGif gif = exported({"--to", std::to_string(frame)});
        ASSERT_FALSE(gif.images.empty()) << frame;
        EXPECT_EQ(pixels_differing(gif.images.back().picture, screen_after(frame)), 0U)
            << "after frame " << frame;
    }
}

TEST_F(GifExportTest, ARangeStartsWholeAtItsFirstFrameAndKeepsThePace) {
    const DecodedGif middle = exported({"--from", "500", "--to", "1000"});
    ASSERT_FALSE(middle.images.empty());
    const GifImage& first = middle.images.front();
    // The first image has nothing beneath it, so even a range from the middle has to begin with a
    // full screen and not with the changes since frame 499.
    EXPECT_EQ(first.width * first.height, 640 * 480);
    EXPECT_EQ(pixels_differing(first.picture, screen_after(500)), 0U);
    EXPECT_EQ(pixels_differing(middle.images.back().picture, screen_after(1000)), 0U);
    for (const GifImage& image : middle.images) {
        EXPECT_TRUE(image.kept_after);
        EXPECT_FALSE(image.own_palette);
        EXPECT_GE(image.delay, 2);
    }
    // Frames 0 to 500 and 501 to 1000 take as long as 0 to 1000, to the rounding of each end.
    const int before = exported({"--to", "499"}).total_delay();
    const int whole = exported({"--to", "1000"}).total_delay();
    EXPECT_NEAR(before + middle.total_delay(), whole, 3);
    // The frames play at the machine's pace: near 60 a second at the start speed, the match
    // made faster and slower by its keys, and a point's pause half a second.
    EXPECT_GT(whole, 1000 * 100 / 90);
    EXPECT_LT(whole, 1000 * 100 / 40);
}

TEST_F(GifExportTest, TheWholeRecordingStartsAtTheTitle) {
    const DecodedGif gif = exported({});
    ASSERT_GT(gif.images.size(), 100U);
    EXPECT_EQ(gif.loop_count, 0);
    EXPECT_EQ(gif.images.front().delay, 50) << "the title's pause, as a watched replay shows it";
    int pauses = 0;
    for (const GifImage& image : gif.images) {
        // Half a second or more counts as a pause; a frame at the machine's pace takes about 2
        // hundredths.
        pauses += image.delay >= 50 ? 1 : 0;
    }
    EXPECT_EQ(pauses, 5) << "the title, three points and the one where the recording ends";
    // Leaving --from out has to mean the same as starting at frame 0.
    const DecodedGif to_end = exported({"--from", "0"});
    EXPECT_EQ(to_end.total_delay(), gif.total_delay());
    // At twice the machine's speed the frames take half the time; the pauses do not change.
    const int pauses_time = 5 * 50;
    const DecodedGif faster = exported({"--speed", "200"});
    // The pauses, 5 * 50 = 250 hundredths, are taken off both totals before halving. A whole of
    // 2750 would become (2750 - 250) / 2 + 250 = 1500 at double speed.
    EXPECT_NEAR(faster.total_delay() - pauses_time, (gif.total_delay() - pauses_time) / 2.0, 3);
}

// The call a player makes to export the part being watched, in its own process.
TEST_F(GifExportTest, APlayerExportsARangeInItsOwnProcess) {
    const std::string gif = files.path("part.gif");
    const runtime::GifResult done = runtime::export_gif(RECORDING, gif, {200, 260});
    EXPECT_EQ(done.exit_status, 0);
    EXPECT_EQ(done.message, "");
    const DecodedGif part = decode_gif(read_file(gif), Pictures::first_and_last);
    ASSERT_FALSE(part.images.empty()) << part.error;
    EXPECT_EQ(pixels_differing(part.images.front().picture, screen_after(200)), 0U);
    EXPECT_EQ(pixels_differing(part.images.back().picture, screen_after(260)), 0U);

    const std::string none = files.path("none.gif");
    // The recording ends long before frame 99999. A range that cannot be filled is refused, not
    // cut to what there is.
    const runtime::GifResult past = runtime::export_gif(RECORDING, none, {10, 99999});
    EXPECT_EQ(past.exit_status, 2);
    EXPECT_NE(past.message.find("before --to 99999; no GIF written"), std::string::npos)
        << past.message;
    const runtime::GifResult backwards = runtime::export_gif(RECORDING, none, {20, 10});
    EXPECT_EQ(backwards.exit_status, 2);
    EXPECT_NE(backwards.message.find("after"), std::string::npos) << backwards.message;
    // Both refused calls were given this path, so one check covers them.
    EXPECT_FALSE(file_exists(none));
}

// A player's export given up from another thread ends short and writes nothing.
TEST_F(GifExportTest, AnExportGivenUpWritesNothing) {
    const std::string gif = files.path("given-up.gif");
    std::stop_source before;
    // Stopped before the export begins, so the callback says yes the first time it is asked and
    // the outcome does not hang on timing.
    before.request_stop();
    const runtime::GifResult stopped = runtime::export_gif(
        RECORDING, gif, {0, 1400}, [token = before.get_token()] { return token.stop_requested(); });
    EXPECT_EQ(stopped.exit_status, 5);
    EXPECT_EQ(stopped.message, "klot: the export was stopped; no GIF written");

    const std::string hour = files.path("hour.txt");
    // 216000 frames are an hour at 60 a second (60 * 60 * 60), long enough for the export to be
    // still running when the stop comes.
    ASSERT_EQ(klot({"--headless", "--computer", "both", "--clock", "12:00:00.00", "--max-frames",
                    "216000", "--record", hour})
                  .exit_status,
              0);
    std::stop_source during;
    std::promise<runtime::GifResult> result;
    // Declared after the promise, the stop source and the paths it refers to. A jthread joins when
    // destroyed, and locals are destroyed in reverse order, so the thread ends before any of them
    // goes.
    std::jthread exporting([&] {
        // An empty end means up to the end of the recording. The callback holds its own token,
        // which shares its state with during.
        result.set_value(runtime::export_gif(
            hour, gif, {0, {}}, [token = during.get_token()] { return token.stop_requested(); }));
    });
    // Lets the export get under way. Had it finished by then, the message would not be the one
    // expected and the test would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    during.request_stop();
    // Waits for the thread to hand over its result, so the folder is looked at only after the
    // export has ended.
    const runtime::GifResult midway = result.get_future().get();
    EXPECT_EQ(midway.message, "klot: the export was stopped; no GIF written");
    EXPECT_FALSE(file_exists(gif));
    EXPECT_EQ(folder_entries(files.path("")).size(), 1U); // hour.txt
}

// An hour's replay stopped by SIGINT writes no GIF of the part it played.
TEST_F(GifExportTest, AnExportStoppedShortWritesNothing) {
    const std::string hour = files.path("hour.txt");
    ASSERT_EQ(klot({"--headless", "--computer", "both", "--clock", "12:00:00.00", "--max-frames",
                    "216000", "--record", hour})
                  .exit_status,
              0);
    const std::string gif = files.path("hour.gif");
    ProgramCall call;
    call.arguments = {"--export-gif", gif, "--script", hour};
    // Its output goes to two files in the same folder, which the count of entries at the end
    // includes.
    BackgroundProgram exporting(KLOT_BINARY, call, files.path("out"), files.path("err"));
    // Once it catches SIGINT it is under way, and the whole export takes seconds.
    ASSERT_TRUE(
        eventually([&] { return catches_sigint(exporting.pid()); }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    exporting.kill(SIGINT);
    EXPECT_EQ(exporting.wait(60), 5);
    // The whole text is compared, so a second line on standard error would fail too.
    EXPECT_EQ(read_file(files.path("err")),
              "klot: the replay was stopped by a signal; no GIF written\n");
    EXPECT_FALSE(file_exists(gif));
    EXPECT_EQ(folder_entries(files.path("")).size(), 3U); // hour.txt, out and err
}

// One command line that has to fail. Its arguments follow "--export-gif GIF --script REC", unless
// the first is "!": then the rest are the whole command line.
struct Refusal {
    const char* name;
    std::vector<std::string> arguments; // GIF and REC stand for the output and the recording
    int exit_status;
    const char* message; // a part of the first line on standard error
};

TEST_F(GifExportTest, ABadRangeOrOutputWritesNothing) {
    // Refused requests exit with 2. /dev/full can be opened but every write to it fails for want
    // of space, so that case gets as far as writing and exits with 5.
    const std::vector<Refusal> refusals{
        {"from_after_to", {"--from", "9", "--to", "8"}, 2, "'--from' (9) is after '--to' (8)"},
        {"to_past_the_end", {"--to", "99999"}, 2, "ends at frame"},
        {"from_past_the_end", {"--from", "99999"}, 2, "before --from 99999"},
        {"frame_not_a_number", {"--to", "ten"}, 2, "invalid value 'ten' for option '--to'"},
        {"frame_below_zero", {"--from", "-1"}, 2, "invalid value '-1' for option '--from'"},
        {"range_without_gif",
         {"!", "--headless", "--script", "REC", "--to", "5"},
         2,
         "'--to' requires '--export-gif'"},
        {"no_script", {"!", "--export-gif", "GIF"}, 2, "requires '--script FILE'"},
        {"with_verify", {"!", "--export-gif", "GIF", "--verify", "REC"}, 2, "'--verify'"},
        {"missing_script",
         {"!", "--export-gif", "GIF", "--script", "GIF.txt"},
         2,
         "cannot read script"},
        {"output_is_the_script",
         {"!", "--export-gif", "REC", "--script", "REC"},
         2,
         "is the script"},
        {"folder_missing",
         {"!", "--export-gif", "GIF/x.gif", "--script", "REC"},
         2,
         "cannot write GIF"},
        {"disk_full",
         {"!", "--export-gif", "/dev/full", "--script", "REC", "--to", "3"},
         5,
         "cannot write GIF '/dev/full'"},
    };
    const std::string gif = files.path("kept.gif");
    const std::string recording = files.path("rally.txt");
    // Works on a copy, because one case names the recording as its output.
    write_file(recording, read_file(RECORDING));
    for (const Refusal& refusal : refusals) {
        // Written anew for each case, so one that spoils the file does not make the later ones
        // fail.
        write_file(gif, "the GIF of before");
        std::vector<std::string> arguments;
        const bool whole = !refusal.arguments.empty() && refusal.arguments.front() == "!";
        if (!whole) {
            arguments = {"--export-gif", gif, "--script", recording};
        }
        for (std::size_t i = whole ? 1 : 0; i < refusal.arguments.size(); ++i) {
            std::string argument = refusal.arguments[i];
            // Replaces only the first three letters and keeps the rest: "GIF.txt" becomes
            // kept.gif.txt, which does not exist, and "GIF/x.gif" a path beneath kept.gif, which
            // is a file and not a folder.
            if (argument.starts_with("GIF")) {
                argument = gif + argument.substr(3);
            } else if (argument == "REC") {
                argument = recording;
            }
            arguments.push_back(argument);
        }
        const ProgramRun run = klot(arguments);
        EXPECT_EQ(run.exit_status, refusal.exit_status) << refusal.name;
        // With no newline find gives npos, and substr then takes the whole text.
        const std::string first_line = run.err.substr(0, run.err.find('\n'));
        EXPECT_NE(first_line.find(refusal.message), std::string::npos)
            << refusal.name << ": " << run.err;
        EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 2) << refusal.name;
        EXPECT_EQ(read_file(gif), "the GIF of before") << refusal.name;
        EXPECT_EQ(read_file(recording), read_file(RECORDING)) << refusal.name;
        // Only kept.gif and rally.txt may be there; a temporary file left behind would be a third.
        EXPECT_EQ(folder_entries(files.path("")).size(), 2U) << refusal.name;
    }
}

} // namespace
} // namespace klot::testing
