// Every wait for the other player ends on a quit signal with the outputs saved, and none spins.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "session/net/match.h"
#include "support/netplay_match.h"
#include "support/output_files.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

namespace net = session::net;
using namespace std::chrono_literals;

constexpr const char* WAITING = "waiting for the other player";
const platform::KeyPress SPACE{platform::Key{' ', 57}};

// The processor time a process has used so far, from /proc.
std::chrono::milliseconds processor_time(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stol(field); // utime, then stime
        }
    }
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// The outputs a side was asked for, and the arguments that ask for them.
struct Outputs {
    explicit Outputs(const TemporaryDirectory& files)
        : record(files.path("side.rec")), state(files.path("side.json")),
          shot(files.path("side.png")) {}
    std::vector<std::string> arguments() const {
        return {"--record", record, "--state", state, "--screenshot", shot};
    }
    // Empty when every output is whole and the recording says a signal ended it.
    std::string check() const {
        std::string wrong = check_file(record, FileCheck::recording) +
                            check_file(state, FileCheck::state_json) +
                            check_file(shot, FileCheck::png);
        if (read_file(record).find(" end signal\n") == std::string::npos) {
            wrong += "the recording has no end by a signal: " + read_file(record);
        }
        return wrong;
    }
    std::string record;
    std::string state;
    std::string shot;
};

// Sends the signal and says how long the program took to end, and with which status.
std::pair<int, std::chrono::steady_clock::duration> end_by(BackgroundProgram& program, int signal) {
    const auto sent = std::chrono::steady_clock::now();
    program.kill(signal);
    const int status = program.wait(10);
    return {status, std::chrono::steady_clock::now() - sent};
}

// A signal ends the wait soon, as it ends a game: status 0, every output whole.
void expect_ended_cleanly(BackgroundProgram& program, int signal, const Outputs& outputs,
                          const std::string& err_path, const std::string& name) {
    const auto [status, took] = end_by(program, signal);
    EXPECT_EQ(status, 0) << name << "\n" << read_file(err_path);
    // Far more than the wait's slice: a wait that ignores the signal never ends at all.
    EXPECT_LT(took, 2s) << name;
    EXPECT_EQ(outputs.check(), "") << name;
}

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

TEST(NetplayWaitTest, AHostWaitingForAJoinerEndsOnEachQuitSignal) {
    for (const int signal : SIGNALS) {
        TemporaryDirectory files;
        const Outputs outputs(files);
        write_file(files.path("host.script"), "0 key space\n");
        ProgramCall call;
        call.arguments = {"--headless", "--script", files.path("host.script"), "--host", "0"};
        const std::vector<std::string> asked = outputs.arguments();
        call.arguments.insert(call.arguments.end(), asked.begin(), asked.end());
        BackgroundProgram host(KLOT_BINARY, call, files.path("out"), files.path("err"));
        ASSERT_TRUE(wait_for_host(files.path("err"))) << read_file(files.path("err"));
        std::this_thread::sleep_for(300ms);
        expect_ended_cleanly(host, signal, outputs, files.path("err"), strsignal(signal));
    }
}

// A UDP socket of the test's own on a port it picked: it never answers, or answers as the
// test says.
int bound_socket(std::uint16_t& port) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return socket;
}

TEST(NetplayWaitTest, AJoinerInTheHandshakeEndsOnAQuitSignal) {
    struct Case {
        const char* name;
        bool host_connects; // else no one answers at all
        int signal;
    };
    const std::vector<Case> cases{
        {"connecting where no one answers", false, SIGTERM},
        {"waiting for the host's first ping", true, SIGINT},
    };
    for (const Case& c : cases) {
        TemporaryDirectory files;
        const Outputs outputs(files);
        std::uint16_t port = 0;
        int silent = -1;
        std::unique_ptr<net::Link> host;
        if (c.host_connects) {
            auto listened = net::Link::listen(0);
            ASSERT_TRUE(std::holds_alternative<std::unique_ptr<net::Link>>(listened));
            host = std::get<std::unique_ptr<net::Link>>(std::move(listened));
            port = host->port();
        } else {
            silent = bound_socket(port);
        }
        ProgramCall call;
        call.arguments = {"--headless", "--join", "127.0.0.1:" + std::to_string(port), "--code",
                          "ANY"};
        const std::vector<std::string> asked = outputs.arguments();
        call.arguments.insert(call.arguments.end(), asked.begin(), asked.end());
        BackgroundProgram joiner(KLOT_BINARY, call, files.path("out"), files.path("err"));
        bool greeted = !c.host_connects;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!greeted && std::chrono::steady_clock::now() < until) {
            net::Received got = host->receive(20ms);
            auto* message = std::get_if<net::Message>(&got);
            greeted = message != nullptr && std::holds_alternative<net::Hello>(*message);
        }
        ASSERT_TRUE(greeted) << c.name;
        std::this_thread::sleep_for(500ms);
        expect_ended_cleanly(joiner, c.signal, outputs, files.path("err"), c.name);
        if (silent >= 0) {
            ::close(silent);
        }
    }
}

// How the test's own host treats the klot joiner once it has played the first frames along.
enum class Hold {
    at_the_barrier, // sends no input after those frames
    in_a_pause,     // answers every step of the next pause with "no key yet"
};

// The test is the host, by the program's own handshake, and klot the joiner with the script
// given; the test plays along (its checks the joiner's own, a space for every serve) until
// it holds the joiner as asked.
class HoldingHost {
  public:
    HoldingHost(const TemporaryDirectory& files, const std::string& script,
                const std::vector<std::string>& arguments)
        : files_(files) {
        net::HostRequest request;
        request.port = 0;
        request.code = "TEST42";
        request.version = "1.0.0";
        request.delay = 2;
        request.clock = {12, 0, 0, 0};
        request.listening = [&](std::uint16_t port, const std::string& code) {
            write_file(files.path("joiner.script"), script);
            ProgramCall call;
            call.arguments = {"--headless",
                              "--script",
                              files.path("joiner.script"),
                              "--join",
                              "127.0.0.1:" + std::to_string(port),
                              "--code",
                              code};
            call.arguments.insert(call.arguments.end(), arguments.begin(), arguments.end());
            joiner_ = std::make_unique<BackgroundProgram>(
                KLOT_BINARY, call, files.path("joiner.out"), files.path("joiner.err"));
        };
        made_ = net::host_match(request);
    }
    bool made() const { return std::holds_alternative<net::Match>(made_); }
    net::Link& link() { return *std::get<net::Match>(made_).link; }
    BackgroundProgram& joiner() { return *joiner_; }
    std::string err() const { return read_file(files_.path("joiner.err")); }

    // Plays along until the joiner has run frames frames, or it went away; how far it got.
    std::uint64_t play_along(std::uint64_t frames) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (next_ < frames && std::chrono::steady_clock::now() < until) {
            if (!take_one()) {
                break;
            }
        }
        return next_;
    }
    // Holds the joiner for the time given, taking what it sends in and answering pause steps
    // with "no key yet"; how many steps it asked.
    int hold(std::chrono::steady_clock::duration held) {
        const auto until = std::chrono::steady_clock::now() + held;
        int steps = 0;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> last;
        while (std::chrono::steady_clock::now() < until) {
            net::Received got = link().receive(10ms);
            if (auto* message = std::get_if<net::Message>(&got)) {
                if (auto* bid = std::get_if<net::PauseBid>(message)) {
                    // Each bid comes twice, reliably and quickly; a step is answered once.
                    if (last == std::pair{bid->pause, bid->step}) {
                        continue;
                    }
                    last = std::pair{bid->pause, bid->step};
                    ++steps;
                    link().send(net::PauseBid{bid->pause, bid->step, net::BidKind::none, {}});
                } else if (auto* inputs = std::get_if<net::Inputs>(message)) {
                    // answered once the hold is over
                    held_.insert(held_.end(), inputs->inputs.begin(), inputs->inputs.end());
                }
            }
        }
        return steps;
    }
    // Plays along again until the joiner ends the match; whether it did within the limit.
    bool play_to_the_end() {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            if (!take_one()) {
                return true;
            }
        }
        return false;
    }

  private:
    // Takes one message in and answers it; false once the joiner went away.
    bool take_one() {
        while (!held_.empty()) {
            answer(held_.front());
            held_.pop_front();
        }
        net::Received got = link().receive(10ms);
        auto* message = std::get_if<net::Message>(&got);
        if (message == nullptr) {
            return std::holds_alternative<net::Silence>(got);
        }
        if (auto* bid = std::get_if<net::PauseBid>(message)) {
            link().send(net::PauseBid{bid->pause, bid->step, net::BidKind::key, SPACE});
        } else if (auto* inputs = std::get_if<net::Inputs>(message)) {
            for (const net::FrameInput& input : inputs->inputs) {
                answer(input);
            }
        }
        return true;
    }
    // Our input for the frame of the joiner's next one, with its check as ours.
    void answer(const net::FrameInput& input) {
        if (input.frame == next_) {
            link().send(net::Inputs{next_ + 1, {net::FrameInput{next_, false, {}, input.check}}});
            ++next_;
        }
    }

    const TemporaryDirectory& files_;
    std::unique_ptr<BackgroundProgram> joiner_;
    std::variant<net::Match, net::MatchFailure> made_;
    std::uint64_t next_ = 0;
    std::deque<net::FrameInput> held_;
};

TEST(NetplayWaitTest, AJoinerHeldInAMatchSaysSoSleepsAndEndsOnAQuitSignal) {
    struct Case {
        const char* name;
        Hold hold;
        std::string script;
        int signal;
    };
    // With no key line left, the joiner's pause waits on the host's key alone.
    const std::vector<Case> cases{
        {"at the frame barrier", Hold::at_the_barrier, "0 key space\n", SIGTERM},
        {"in a pause", Hold::in_a_pause, "# no keys\n", SIGHUP},
    };
    for (const Case& c : cases) {
        TemporaryDirectory files;
        const Outputs outputs(files);
        HoldingHost host(files, c.script, outputs.arguments());
        ASSERT_TRUE(host.made()) << c.name;
        if (c.hold == Hold::at_the_barrier) {
            ASSERT_EQ(host.play_along(300), 300u) << c.name << host.err();
        }
        host.hold(1s); // past the half second after which it says that it waits
        EXPECT_NE(host.err().find(WAITING), std::string::npos) << c.name << host.err();
        const auto used_before = processor_time(host.joiner().pid());
        const int steps = host.hold(2s);
        const auto used = processor_time(host.joiner().pid()) - used_before;
        // A side that spins takes most of a core; one asleep on its socket next to nothing.
        EXPECT_LT(used, 200ms) << c.name;
        // A pause steps with the other side once a frame at most, not as fast as it can.
        EXPECT_LE(steps, 2 * 75) << c.name;
        expect_ended_cleanly(host.joiner(), c.signal, outputs, files.path("joiner.err"), c.name);
        ProgramCall verify;
        verify.arguments = {"--verify", outputs.record};
        const ProgramRun verified = run_program(KLOT_BINARY, verify);
        EXPECT_EQ(verified.exit_status, 0) << c.name << verified.out << verified.err;
    }
}

TEST(NetplayWaitTest, AStallShowsInTheFiguresAtTheEndWhetherThePlayGoesOnOrNot) {
    struct Case {
        const char* name;
        bool goes_on; // else the host stays silent until the joiner gives it up as lost
        int exit_status;
        long long longest_at_least; // ms
    };
    const std::vector<Case> cases{
        {"a stall the match gets over", true, 0, 1400},
        {"a stall that loses the match", false, 10, 2000},
    };
    for (const Case& c : cases) {
        TemporaryDirectory files;
        HoldingHost host(files, "0 key space\n", {"--max-frames", "500"});
        ASSERT_TRUE(host.made()) << c.name;
        ASSERT_EQ(host.play_along(300), 300u) << host.err();
        if (c.goes_on) {
            host.hold(1500ms);
            ASSERT_TRUE(host.play_to_the_end()) << c.name;
        }
        EXPECT_EQ(host.joiner().wait(10), c.exit_status) << c.name << host.err();
        const std::string err = host.err();
        const std::size_t at = err.find("match over at frame ");
        ASSERT_NE(at, std::string::npos) << err;
        unsigned long long stalls = 0;
        long long longest = 0;
        const std::string figures = err.substr(err.find(": input delay", at));
        ASSERT_EQ(std::sscanf(figures.c_str(),
                              ": input delay %*d, %llu stalls (%*f a minute), longest "
                              "wait %lld ms",
                              &stalls, &longest),
                  2)
            << err;
        EXPECT_GE(stalls, 1u) << c.name << err;
        EXPECT_GE(longest, c.longest_at_least) << c.name << err;
        EXPECT_LT(longest, 10000) << c.name << err;
    }
}

} // namespace
} // namespace klot::testing
