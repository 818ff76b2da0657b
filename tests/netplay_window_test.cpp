// A networked match with the host in a window on an X server of the test's own, against a
// headless joiner on 127.0.0.1: the window waits open for the joiner, real key events move the
// host's paddle and end the match, and a joiner that stops answering shows in the window's
// title until it answers again. A signal or a closed window ends any wait.
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/netplay_match.h"
#include "support/output_files.h"
#include "support/run_program.h"
#include "support/virtual_display.h"
#include "support/window_close.h"

namespace {

using namespace std::chrono_literals;
using klot::testing::ProgramCall;
using klot::testing::ProgramRun;

constexpr const char* TITLE = "Z U B I - K L O T — you: left paddle";

std::string window_name(const std::string& window, const std::string& display,
                        const std::string& scratch) {
    return klot::testing::tool_output({"xdotool", "getwindowname", window}, display, scratch);
}

// The queue entries of the paddle keys a recording holds, in their order.
std::vector<klot::platform::Key> paddle_entries(const std::string& recording) {
    std::vector<klot::platform::Key> entries = klot::testing::key_entries(recording);
    std::erase_if(entries, [](const klot::platform::Key& entry) {
        return entry.char_code != 'a' && entry.char_code != 'z' && entry.char_code != 224;
    });
    return entries;
}

TEST(NetplayWindowTest, HostInAWindowPlaysAHeadlessJoiner) {
    if (!klot::testing::program_on_path("Xvfb") || !klot::testing::program_on_path("xdotool")) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const klot::testing::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    klot::testing::TemporaryDirectory files;

    ProgramCall host_call;
    host_call.arguments = {"--host",      "0",        "--scale",
                           "1",           "--mute",   "--clock",
                           "12:00:00.00", "--record", files.path("host.rec")};
    host_call.environment = klot::testing::window_environment(display.name(), files.path(""));
    klot::testing::BackgroundProgram host(KLOT_BINARY, host_call, files.path("host.out"),
                                          files.path("host.err"));
    const auto address = klot::testing::wait_for_host(files.path("host.err"));
    ASSERT_TRUE(address) << klot::testing::read_file(files.path("host.err"));

    // The window is open before anyone joins, and says what to tell the other player.
    const std::string scratch = files.path("xdotool.out");
    const std::string found = klot::testing::tool_output(
        {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Z U B I"}, display.name(),
        scratch);
    ASSERT_FALSE(found.empty()) << "no window";
    const std::string window = found.substr(0, found.find('\n'));
    EXPECT_EQ(window_name(window, display.name(), scratch),
              "Z U B I - K L O T — waiting for the other player: code " + address->code +
                  ", port " + address->port);

    ProgramCall joiner_call;
    joiner_call.arguments = {"--headless", "--real-time", "--join",   "127.0.0.1:" + address->port,
                             "--code",     address->code, "--record", files.path("joiner.rec")};
    klot::testing::BackgroundProgram joiner(KLOT_BINARY, joiner_call, files.path("joiner.out"),
                                            files.path("joiner.err"));

    EXPECT_TRUE(klot::testing::eventually(
        [&] { return window_name(window, display.name(), scratch) == TITLE; }, 5s))
        << window_name(window, display.name(), scratch);
    // Space starts and serves; a and the Up arrow both move the host's paddle, the left one.
    ASSERT_EQ(
        klot::testing::run_tool(
            {"xdotool", "key", "--delay", "60", "space", "space", "a", "Up", "a"}, display.name()),
        0);

    // The joiner stops answering: after half a second the host's title says why it stands.
    joiner.kill(SIGSTOP);
    const bool waiting = klot::testing::eventually(
        [&] {
            return window_name(window, display.name(), scratch)
                       .find("waiting for the other player") != std::string::npos;
        },
        2s);
    joiner.kill(SIGCONT);
    EXPECT_TRUE(waiting) << window_name(window, display.name(), scratch);
    EXPECT_TRUE(klot::testing::eventually(
        [&] { return window_name(window, display.name(), scratch) == TITLE; }, 3s))
        << window_name(window, display.name(), scratch);

    // Escape from the host ends the match for both; one typed ahead may wait for a pause.
    for (int i = 0;
         i < 20 &&
         !klot::testing::eventually(
             [&] {
                 return klot::testing::read_file(files.path("joiner.err")).find("match over") !=
                        std::string::npos;
             },
             500ms);
         ++i) {
        klot::testing::run_tool({"xdotool", "key", "Escape"}, display.name());
    }
    EXPECT_EQ(host.wait(20), 0) << klot::testing::read_file(files.path("host.err"));
    EXPECT_EQ(joiner.wait(20), 0) << klot::testing::read_file(files.path("joiner.err"));

    const std::string host_recording = klot::testing::read_file(files.path("host.rec"));
    const std::string joiner_recording = klot::testing::read_file(files.path("joiner.rec"));
    EXPECT_EQ(klot::testing::without_comments(host_recording),
              klot::testing::without_comments(joiner_recording));
    const std::vector<klot::platform::Key> left_up(3, klot::platform::Key{'a', 30});
    EXPECT_EQ(paddle_entries(host_recording), left_up) << host_recording;
    for (const char* side : {"host.rec", "joiner.rec"}) {
        ProgramCall verify;
        verify.arguments = {"--verify", files.path(side)};
        const ProgramRun verified = klot::testing::run_program(KLOT_BINARY, verify);
        EXPECT_EQ(verified.exit_status, 0) << side << ": " << verified.err;
    }
}

// A wait of the host's window, for its joiner or at a frame the stopped joiner holds up, ends
// soon on a signal or when the window is closed, with the outputs saved.
TEST(NetplayWindowTest, AHostsWindowEndsEachWaitOnASignalOrWhenClosed) {
    if (!klot::testing::program_on_path("Xvfb") || !klot::testing::program_on_path("xdotool")) {
        GTEST_SKIP() << "needs Xvfb and xdotool";
    }
    const klot::testing::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    struct Case {
        const char* name;
        int spaces; // typed once a joiner is in (one leaves the title, two serve); -1: no joiner
        int signal; // 0: the window is closed instead, -1: Escape is pressed
        const char* end;
    };
    const std::vector<Case> cases{
        {"SIGTERM before a joiner", -1, SIGTERM, " end signal\n"},
        {"SIGHUP before a joiner", -1, SIGHUP, " end signal\n"},
        {"a closed window before a joiner", -1, 0, " end window\n"},
        {"Escape before a joiner", -1, -1, " end game\n"},
        {"SIGINT in the pause before a serve", 1, SIGINT, " end signal\n"},
        {"SIGTERM at a frame", 2, SIGTERM, " end signal\n"},
        {"a closed window at a frame", 2, 0, " end window\n"},
    };
    for (const Case& c : cases) {
        klot::testing::TemporaryDirectory files;
        ProgramCall call;
        call.arguments = {"--host",
                          "0",
                          "--scale",
                          "1",
                          "--mute",
                          "--record",
                          files.path("host.rec"),
                          "--state",
                          files.path("host.json")};
        call.environment = klot::testing::window_environment(display.name(), files.path(""));
        klot::testing::BackgroundProgram host(KLOT_BINARY, call, files.path("host.out"),
                                              files.path("host.err"));
        const auto address = klot::testing::wait_for_host(files.path("host.err"));
        ASSERT_TRUE(address) << c.name;
        const std::string scratch = files.path("xdotool.out");
        const std::string found = klot::testing::tool_output(
            {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Z U B I"}, display.name(),
            scratch);
        ASSERT_FALSE(found.empty()) << c.name << ": no window";
        const std::string window = found.substr(0, found.find('\n'));
        std::unique_ptr<klot::testing::BackgroundProgram> joiner;
        if (c.spaces >= 0) {
            ProgramCall joining;
            joining.arguments = {"--headless", "--real-time",
                                 "--join",     "127.0.0.1:" + address->port,
                                 "--code",     address->code};
            joiner = std::make_unique<klot::testing::BackgroundProgram>(
                KLOT_BINARY, joining, files.path("joiner.out"), files.path("joiner.err"));
            ASSERT_TRUE(klot::testing::eventually(
                [&] { return window_name(window, display.name(), scratch) == TITLE; }, 5s))
                << c.name;
            for (int i = 0; i < c.spaces; ++i) {
                klot::testing::run_tool({"xdotool", "key", "space"}, display.name());
                std::this_thread::sleep_for(300ms);
            }
            joiner->kill(SIGSTOP);
            ASSERT_TRUE(klot::testing::eventually(
                [&] {
                    return window_name(window, display.name(), scratch)
                               .find("waiting for the other player") != std::string::npos;
                },
                3s))
                << c.name;
        }
        const auto sent = std::chrono::steady_clock::now();
        if (c.signal > 0) {
            host.kill(c.signal);
        } else if (c.signal < 0) {
            klot::testing::run_tool({"xdotool", "key", "Escape"}, display.name());
        } else {
            ASSERT_TRUE(klot::testing::ask_window_to_close(display.name(), window));
        }
        EXPECT_EQ(host.wait(10), 0) << c.name << klot::testing::read_file(files.path("host.err"));
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s) << c.name;
        EXPECT_EQ(
            klot::testing::check_file(files.path("host.rec"), klot::testing::FileCheck::recording),
            "")
            << c.name;
        EXPECT_EQ(klot::testing::check_file(files.path("host.json"),
                                            klot::testing::FileCheck::state_json),
                  "")
            << c.name;
        EXPECT_NE(klot::testing::read_file(files.path("host.rec")).find(c.end), std::string::npos)
            << c.name << klot::testing::read_file(files.path("host.rec"));
    }
}

} // namespace
