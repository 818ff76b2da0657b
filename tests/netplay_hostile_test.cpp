#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/netplay_match.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

using std::chrono::steady_clock;

// The hostile peer as a host: it prints its port once it listens.
class HostilePeerHost {
  public:
    HostilePeerHost(const TemporaryDirectory& files, const std::string& mode)
        : out_(files.path("hostile.out")) {
        ProgramCall call;
        call.arguments = {"host", mode};
        program_ = std::make_unique<BackgroundProgram>(KLOT_HOSTILE_PEER, call, out_,
                                                       files.path("hostile.err"));
        eventually([this] { return read_file(out_).find('\n') != std::string::npos; },
                   std::chrono::seconds(10));
        const std::string out = read_file(out_);
        if (out.rfind("port ", 0) == 0) {
            address_ = "127.0.0.1:" + out.substr(5, out.find('\n') - 5);
        }
    }
    const std::string& address() const { return address_; }
    BackgroundProgram& program() { return *program_; }

  private:
    std::string out_;
    std::string address_;
    std::unique_ptr<BackgroundProgram> program_;
};

ProgramRun join_hostile(const std::string& address) {
    ProgramCall call;
    call.arguments = {"--headless", "--join", address, "--code", "ABCDEF"};
    call.time_limit_seconds = 40;
    return run_program(KLOT_BINARY, call);
}

TEST(NetplayHostileTest, AHostThatKeepsPingingIsLeftWithinTheHandshakesTenSeconds) {
    TemporaryDirectory files;
    HostilePeerHost hostile(files, "slow-pings");
    ASSERT_FALSE(hostile.address().empty());
    const auto began = steady_clock::now();
    const ProgramRun run = join_hostile(hostile.address());
    const auto took = steady_clock::now() - began;
    EXPECT_EQ(run.exit_status, 12) << run.err;
    EXPECT_NE(run.err.find("did not start a match within 10 s"), std::string::npos) << run.err;
    EXPECT_GE(took, std::chrono::milliseconds(9500));
    EXPECT_LT(took, std::chrono::milliseconds(12000));
    EXPECT_EQ(hostile.program().wait(10), 0);
}

// What a terminal would take for a command: the escape and bell bytes, and any other control.
bool has_raw_control(const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < ' ' && c != '\n') || byte >= 127) {
            return true;
        }
    }
    return false;
}

const std::string SHOWN_ESCAPES = "\\x1b[2J\\x1b]0;owned\\x07\\x1b[31m01234...";

TEST(NetplayHostileTest, AHostsVersionIsShownEscapedAndCut) {
    TemporaryDirectory files;
    HostilePeerHost hostile(files, "escape-version");
    ASSERT_FALSE(hostile.address().empty());
    const ProgramRun run = join_hostile(hostile.address());
    EXPECT_EQ(run.exit_status, 12) << run.err;
    EXPECT_NE(run.err.find("the other player runs klot " + SHOWN_ESCAPES + ", this is"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(has_raw_control(run.err)) << run.err;
}

TEST(NetplayHostileTest, AJoinersVersionIsShownEscapedAndCut) {
    TemporaryDirectory files;
    MatchSide side;
    side.script = "0 key space\n";
    HostProgram hosting(files, side, "host");
    ASSERT_TRUE(hosting.address());
    ProgramCall call;
    call.arguments = {"join", "127.0.0.1:" + hosting.address()->port, hosting.address()->code,
                      "escape-version"};
    const ProgramRun hostile = run_program(KLOT_HOSTILE_PEER, call);
    EXPECT_EQ(hostile.exit_status, 0) << hostile.err;
    const std::string refused = ": it runs klot " + SHOWN_ESCAPES + ", this is";
    EXPECT_TRUE(eventually(
        [&] { return read_file(files.path("host.err")).find(refused) != std::string::npos; },
        std::chrono::seconds(5)))
        << read_file(files.path("host.err"));
    EXPECT_FALSE(has_raw_control(read_file(files.path("host.err"))));
}

} // namespace
} // namespace klot::testing
