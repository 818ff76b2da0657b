/*
 * Checks how a run ends: the text of an error report, whether it waits for a key, what is saved,
 * and the exit status. The end-of-program tests describe a run in a Child, and run_child carries
 * it out inside a death test's child process, with standard error sent to a file. The program's
 * messages and the log lines of LoggingPlatform go to that same file, so comparing its whole text
 * also checks their order. The parent process reads the file, and any saved screen or state, once
 * the child has exited.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files/png_file.h"
#include "runtime/error_report.h"
#include "runtime/program.h"
#include "services/keyboard_and_texts.h"
#include "services/machine.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"
#include "services/tone_pause_end.h"
#include "support/run_program.h"
#include "support/test_platform.h"

namespace klot::runtime {
namespace {

using services::RunTimeError;

// Codes 5, 6, 7 and 9 have messages of their own, while 8 and 0 show the fallback text. Both
// halves of the address are printed as four upper-case hexadecimal digits, padded with zeros, so
// 10 and 255 read 000A:00FF.
TEST(ErrorReport, EachMessageWithItsModuleAndAddress) {
    struct Case {
        RunTimeError error;
        std::string report;
    };
    const std::array cases{
        Case{{5, {0x0001, 0x0001}},
             "\nIllegal function call in module KLOT     at address 0001:0001\n"},
        Case{{6, {0x000A, 0x00FF}}, "\nOverflow in module KLOT     at address 000A:00FF\n"},
        Case{{7, {0x0004, 0xABCD}}, "\nOut of memory in module KLOT     at address 0004:ABCD\n"},
        Case{{9, {0x000E, 0xFFFF}},
             "\nSubscript out of range in module KLOT     at address 000E:FFFF\n"},
        Case{{8, {0x0002, 0x0000}},
             "\nUnprintable error in module KLOT     at address 0002:0000\n"},
        Case{{0, {0x1234, 0x5678}},
             "\nUnprintable error in module KLOT     at address 1234:5678\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_report(c.error), c.report);
        // The line form is the same text without the newline at each end, hence the start at 1 and
        // the length less 2.
        EXPECT_EQ(error_report_line(c.error), c.report.substr(1, c.report.size() - 2));
    }
}

// A hand-driven machine that also tells standard error what the program asked of it, so a
// test sees the order of the report, the wait and the shut-down.
class LoggingPlatform : public testing::TestPlatform {
  public:
    // Logged before the base class runs, so the count is the queue as the wait begins. A count of
    // 0 shows that keys typed earlier were dropped.
    platform::WaitEnd wait_key_down(std::uint32_t ticks) override {
        std::fprintf(stderr, "[key wait with %zu queued]\n", keys().size());
        return TestPlatform::wait_key_down(ticks);
    }
    platform::Flow let_time_pass(double seconds) override {
        std::fprintf(stderr, "[%.2f s pass]\n", seconds);
        return TestPlatform::let_time_pass(seconds);
    }
    void close_display() override {
        std::fputs("[display closed]\n", stderr);
        TestPlatform::close_display();
    }
};

// Makes a single call of service 1, which is why a failure in here is reported at address
// 0001:0001.
void enter_graphics_mode() {
    const std::array<std::optional<int>, 1> mode{12};
    services::set_screen_mode(mode);
}

enum class Screen { text, graphics };
enum class Output { redirected, console };

// The defaults describe a run that never leaves the text screen and has its output redirected;
// each test changes only what it is about.
struct Child {
    Options options;
    Screen screen = Screen::text;
    Output output = Output::redirected;
    bool display_available = true;
};

// Runs the program on a LoggingPlatform, as the child of a death test does, with standard
// error going to err_path; the routine stands in for the game. The exit status.
int run_child(const Child& child, const std::string& err_path, void (*routine)()) {
    // O_TRUNC empties the file, so a test that runs several children reads only the last one's
    // output. As standard error no longer reaches the death test, its own pattern is left as ""
    // and the tests compare the file instead.
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, STDERR_FILENO);
    if (child.output == Output::console) {
        ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO); // a device, not a file or pipe
    }
    auto machine = std::make_unique<LoggingPlatform>();
    machine->source = platform::InputSource::console;
    machine->display_available = child.display_available;
    // This key-down answers the report's wait. It is held apart from keys(), so the log still
    // counts 0 queued while it is pending.
    machine->key_downs.push_back({platform::Key{'x', 45}});
    // Taken before the move, which empties the pointer but leaves the object where it is;
    // run_program owns the machine while the lambda uses this reference.
    LoggingPlatform& logging = *machine;
    return run_program(child.options, std::move(machine), [&] {
        // Done inside the run, as the services called here work on the machine that run_program
        // was given.
        if (child.screen == Screen::graphics) {
            enter_graphics_mode();
            logging.keys().push({'a', 30}); // typed before the error: the report's wait drops it
        }
        routine();
    });
}

class ProgramEndTest : public ::testing::Test {
  protected:
    // Meaningful only after EXPECT_EXIT has returned, when the child has finished writing.
    std::string err() const { return testing::read_file(files.path("err")); }
    testing::TemporaryDirectory files;
};

TEST_F(ProgramEndTest, ABadArgumentReportsTheCallAndExitsWithOne) {
    // The first call, with 65, succeeds but still counts, so the failing call with 256 is number 2
    // of service 13, or 000D:0002. Being headless, the run closes the display without waiting for
    // a key.
    Child child;
    child.options.display = Display::headless;
    EXPECT_EXIT(std::exit(run_child(child, files.path("err"),
                                    [] {
                                        services::char_text(65);
                                        services::char_text(256); // the second call of service 13
                                    })),
                ::testing::ExitedWithCode(ERROR_EXIT_STATUS), "");
    EXPECT_EQ(err(), "\nIllegal function call in module KLOT     at address 000D:0002\n"
                     "[display closed]\n");
}

TEST_F(ProgramEndTest, TheReportWaitsForAKeyOnlyForAPlayerAtTheWindow) {
    struct Case {
        const char* name;
        Display display;
        std::string script;
        Output output;
        Screen screen;
        bool waits;
    };
    // The first case meets every condition for the wait, and each later one breaks exactly one of
    // them: the output, the script, the display or the screen.
    const std::array cases{
        Case{"window, keyboard, console", Display::window, "", Output::console, Screen::graphics,
             true},
        Case{"output redirected", Display::window, "", Output::redirected, Screen::graphics, false},
        Case{"keys from a script", Display::window, "s.txt", Output::console, Screen::graphics,
             false},
        Case{"headless", Display::headless, "", Output::console, Screen::graphics, false},
        Case{"no screen shown yet", Display::window, "", Output::console, Screen::text, false},
    };
    // The call number stays 0001 for every case because each child is a new process that counts
    // its calls from the start.
    const std::string report = "\nIllegal function call in module KLOT     at address 000D:0001\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child;
        child.options.display = c.display;
        child.options.script_path = c.script;
        child.output = c.output;
        child.screen = c.screen;
        EXPECT_EXIT(std::exit(run_child(child, files.path("err"), [] { services::char_text(-1); })),
                    ::testing::ExitedWithCode(ERROR_EXIT_STATUS), "");
        // Between the hint and the wait a quarter of a second passes. The 'a' that run_child
        // queued must be gone by then, or it would end the wait before the player could read the
        // report.
        const std::string waited = "Hit any key to return to system\n"
                                   "[0.25 s pass]\n"
                                   "[key wait with 0 queued]\n";
        EXPECT_EQ(err(), report + (c.waits ? waited : "") + "[display closed]\n");
    }
}

// How many pixels of colour 15 a text row of the saved screen holds, between two columns.
int lit_pixels(const files::IndexedImage& image, int row, int first_column, int last_column) {
    // Rows and columns count from 1, and a character cell is 8 pixels wide and 16 high. Row 6
    // covers y from 80 to 95, and column 10 covers x from 72 to 79. Both columns are included.
    int lit = 0;
    for (int y = 16 * (row - 1); y < 16 * row; ++y) {
        for (int x = 8 * (first_column - 1); x < 8 * last_column; ++x) {
            lit += image.indices[static_cast<std::size_t>(y) * platform::SCREEN_WIDTH + x] == 15;
        }
    }
    return lit;
}

TEST_F(ProgramEndTest, TheScreenShowsTheReportAtTheCursorAndIsSavedAtTheEnd) {
    Child child;
    child.options.screenshot_path = files.path("screen.png");
    child.output = Output::console;
    child.screen = Screen::graphics;
    EXPECT_EXIT(std::exit(run_child(child, files.path("err"),
                                    [] {
                                        // Leaves the cursor in the middle of a row, so the report
                                        // has to move to a fresh row before it prints.
                                        services::locate_cursor(5, 10);
                                        services::fill_box(0, -1,
                                                           7); // service 3, first call: a bad kind
                                    })),
                ::testing::ExitedWithCode(ERROR_EXIT_STATUS), "");
    EXPECT_EQ(err(), "\nIllegal function call in module KLOT     at address 0003:0001\n"
                     "Hit any key to return to system\n[0.25 s pass]\n"
                     "[key wait with 0 queued]\n[display closed]\n");
    const files::IndexedImage image = files::load_png_indices(files.path("screen.png"));
    // Stops here if the file could not be loaded, since the pixel counts below index straight into
    // the image.
    ASSERT_EQ(image.error, "");
    // The cursor stood in row 5 at column 10: the report starts row 6, the key line row 7.
    const int report_length = static_cast<int>(error_report_line({5, {3, 1}}).size());
    const int hint_length = static_cast<int>(HIT_ANY_KEY.size());
    // An empty row 5 shows that the report did not start at the cursor itself, and an empty row 8
    // that nothing follows the key line.
    EXPECT_EQ(lit_pixels(image, 5, 1, 80), 0);
    EXPECT_GT(lit_pixels(image, 6, 1, 1), 0); // "I"
    EXPECT_GT(lit_pixels(image, 6, report_length, report_length), 0);
    EXPECT_EQ(lit_pixels(image, 6, report_length + 1, 80), 0);
    EXPECT_GT(lit_pixels(image, 7, 1, 1), 0); // "H"
    EXPECT_EQ(lit_pixels(image, 7, hint_length + 1, 80), 0);
    EXPECT_EQ(lit_pixels(image, 8, 1, 80), 0);
}

TEST_F(ProgramEndTest, NoWindowAddsAHintAndTheStateIsStillSaved) {
    Child child;
    // With no display to open, the routine's switch to graphics fails as the first call of service
    // 1. The hint comes before the report, and there is no wait, as no screen was ever shown. The
    // state file is still written, with 0 frames.
    child.display_available = false;
    child.options.state_path = files.path("state.json");
    child.output = Output::console;
    EXPECT_EXIT(std::exit(run_child(child, files.path("err"), [] { enter_graphics_mode(); })),
                ::testing::ExitedWithCode(ERROR_EXIT_STATUS), "");
    EXPECT_EQ(err(), std::string{NO_DISPLAY_HINT} +
                         "\nIllegal function call in module KLOT     at address 0001:0001\n"
                         "[display closed]\n");
    EXPECT_NE(testing::read_file(files.path("state.json")).find("\"frames\": 0,"),
              std::string::npos);
}

TEST_F(ProgramEndTest, EndProgramSavesWhatCanBeWrittenAndSaysWhatCouldNot) {
    Child child;
    child.options.display = Display::headless;
    child.options.state_path = files.path("state.json");
    // Nothing creates the directory "unwritable", so the screenshot cannot be saved. The state
    // file must be written all the same, and the exit status must tell of the failure although the
    // program itself ended normally.
    child.options.screenshot_path = files.path("unwritable/screen.png");
    child.screen = Screen::graphics;
    EXPECT_EXIT(std::exit(run_child(child, files.path("err"), [] { services::end_program(); })),
                ::testing::ExitedWithCode(OUTPUT_FAILED_EXIT_STATUS), "");
    EXPECT_TRUE(testing::file_exists(files.path("state.json")));
    // A screenshot that cannot be written is named on standard error, and in the status.
    const std::string messages = err();
    // Only parts of the message are compared, not its full wording. Two newlines in all mean one
    // line for the screenshot and one for the display, with no error report between them.
    EXPECT_EQ(messages.rfind("klot: ", 0), 0u) << messages;
    EXPECT_NE(messages.find(files.path("unwritable/screen.png")), std::string::npos) << messages;
    EXPECT_TRUE(messages.ends_with("\n[display closed]\n")) << messages;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2) << messages;
}

} // namespace
} // namespace klot::runtime
