// The window backend is a module loaded on demand: a headless run never loads the window or
// sound libraries, and a window run whose module is missing or not ours is refused plainly.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace klot::testing {
namespace {

TEST(WindowModuleTest, HeadlessRunLoadsNoWindowOrSoundLibrary) {
    const ProgramRun run = run_program(
        KLOT_BINARY,
        {{"--headless", "--max-frames", "1"}, Input::none, "", {{"LD_DEBUG", "files"}}});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.err.find("libpng"), std::string::npos) << "LD_DEBUG did not report loads";
    for (const char* library : {"libSDL2", "libX11", "libasound", "libpulse", "klot-window"}) {
        EXPECT_EQ(run.err.find(library), std::string::npos) << library << " was loaded";
    }
}

struct BrokenModule {
    const char* name;
    std::string contents; // written as the module; empty: no file at all
    std::string reason;   // in the message
};

void PrintTo(const BrokenModule& row, std::ostream* out) {
    *out << row.name;
}

class BrokenModuleTest : public ::testing::TestWithParam<BrokenModule> {};

TEST_P(BrokenModuleTest, IsRefusedWithExitStatus2) {
    const BrokenModule& row = GetParam();
    TemporaryDirectory directory;
    std::string module = directory.path("klot-window.so");
    if (row.contents == "a library of another program") {
        module = "/lib/x86_64-linux-gnu/libz.so.1";
    } else if (!row.contents.empty()) {
        write_file(module, row.contents);
    }
    const ProgramRun run = run_program(
        KLOT_BINARY, {{"--scale", "1"}, Input::none, "", {{"KLOT_WINDOW_MODULE", module}}});
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err.find("klot: cannot load the window module '" + module + "': "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(row.reason), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("klot --headless"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Modules, BrokenModuleTest,
    ::testing::Values(BrokenModule{"missing", "", "No such file or directory"},
                      BrokenModule{"not_a_library", "garbage\n", "file too short"},
                      BrokenModule{"foreign_library", "a library of another program",
                                   "it is not the window module of this klot"}),
    [](const auto& test) { return std::string{test.param.name}; });

} // namespace
} // namespace klot::testing
