// What a side costs while it waits for the other player: its share of a core when the other
// side holds it in a pause or at a frame, beside a process that wakes once a frame and does
// nothing else; and how soon a quit signal ends each wait, beside a plain headless run that
// waits for its standard input.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_process.h"
#include "session/net/match.h"

namespace klot::bench {
namespace {

namespace net = session::net;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto HELD = 3s;
const platform::KeyPress SPACE{platform::Key{' ', 57}};

// A folder of the benchmark's own, removed with what it holds.
class Scratch {
  public:
    Scratch() {
        std::string name = (std::filesystem::temp_directory_path() / "klot-bench-XXXXXX").string();
        if (::mkdtemp(name.data()) != nullptr) {
            path_ = name;
        }
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string file(const std::string& name, const std::string& text) const {
        const std::string path = path_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

  private:
    std::string path_;
};

// How long a process takes to end once the signal is sent; nothing past 10 s (it is killed).
std::optional<double> seconds_to_end(pid_t process, int signal) {
    const auto sent = Clock::now();
    ::kill(process, signal);
    while (Clock::now() - sent < 10s) {
        if (::waitpid(process, nullptr, WNOHANG) == process) {
            return std::chrono::duration<double>(Clock::now() - sent).count();
        }
        std::this_thread::sleep_for(1ms);
    }
    ::kill(process, SIGKILL);
    ::waitpid(process, nullptr, 0);
    return std::nullopt;
}

// The processor time a process has had so far, to the nanosecond (the scheduler's count,
// finer than the clock ticks of its stat file).
double cpu_seconds(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/schedstat");
    double nanoseconds = 0;
    file >> nanoseconds;
    return nanoseconds / 1e9;
}

// The share of a core a process used over the time given, in percent.
double percent_of_a_core(pid_t process, Clock::duration over) {
    const double before = cpu_seconds(process);
    std::this_thread::sleep_for(over);
    return (cpu_seconds(process) - before) * 100.0 / std::chrono::duration<double>(over).count();
}

// The least a waiting side could do: wake once a frame and go back to sleep.
double floor_percent() {
    const pid_t child = ::fork();
    if (child == 0) {
        const auto until = Clock::now() + HELD + 1s;
        while (Clock::now() < until) {
            ::poll(nullptr, 0, 16);
        }
        ::_exit(0);
    }
    const double percent = percent_of_a_core(child, HELD);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return percent;
}

// The benchmark is the host, by klot's own handshake, and a headless klot the joiner: it plays
// along (a space for every serve) until the frame given, then stops answering inputs; pause
// steps it answers with "no key yet" from then on.
class HeldJoiner {
  public:
    HeldJoiner(const Scratch& scratch, const std::string& script, std::uint64_t held_from)
        : held_from_(held_from) {
        net::HostRequest request;
        request.port = 0; // a free one
        request.code = "BENCH1";
        request.version = "1.0.0";
        request.delay = 2;
        request.clock = {12, 0, 0, 0};
        const std::string script_path = scratch.file("joiner.script", script);
        request.listening = [&](std::uint16_t port, const std::string& code) {
            joiner_ = start_process({KLOT_BINARY, "--headless", "--script", script_path, "--join",
                                     "127.0.0.1:" + std::to_string(port), "--code", code});
        };
        made_ = net::host_match(request);
    }
    ~HeldJoiner() {
        if (joiner_ > 0 && ::waitpid(joiner_, nullptr, WNOHANG) == 0) {
            ::kill(joiner_, SIGKILL);
            ::waitpid(joiner_, nullptr, 0);
        }
    }
    HeldJoiner(const HeldJoiner&) = delete;
    HeldJoiner& operator=(const HeldJoiner&) = delete;

    pid_t joiner() const { return joiner_; }
    // Answers the joiner for the time given; false when there is no match.
    bool answer_for(Clock::duration time) {
        auto* match = std::get_if<net::Match>(&made_);
        if (match == nullptr) {
            return false;
        }
        const auto until = Clock::now() + time;
        while (Clock::now() < until) {
            net::Received got = match->link->receive(10ms);
            if (auto* message = std::get_if<net::Message>(&got)) {
                answer(*match->link, *message);
            }
        }
        return true;
    }

  private:
    void answer(net::Link& link, const net::Message& message) {
        const bool held = next_ >= held_from_;
        if (const auto* bid = std::get_if<net::PauseBid>(&message)) {
            link.send(held ? net::PauseBid{bid->pause, bid->step, net::BidKind::none, {}}
                           : net::PauseBid{bid->pause, bid->step, net::BidKind::key, SPACE});
        } else if (const auto* inputs = std::get_if<net::Inputs>(&message); inputs && !held) {
            for (const net::FrameInput& input : inputs->inputs) {
                if (input.frame == next_) {
                    link.send(
                        net::Inputs{next_ + 1, {net::FrameInput{next_, false, {}, input.check}}});
                    ++next_;
                }
            }
        }
    }

    std::uint64_t held_from_;
    std::uint64_t next_ = 0;
    pid_t joiner_ = -1;
    std::variant<net::Match, net::MatchFailure> made_;
};

// A plain headless run waiting for the key its standard input never brings: how soon it ends.
std::optional<double> plain_run_seconds_to_end() {
    int input[2];
    if (::pipe(input) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(KLOT_BINARY, KLOT_BINARY, "--headless", nullptr);
        ::_exit(127);
    }
    ::close(input[0]);
    std::this_thread::sleep_for(500ms);
    const std::optional<double> seconds = seconds_to_end(child, SIGTERM);
    ::close(input[1]);
    return seconds;
}

void report_end(benchmark::State& state, std::optional<double> seconds) {
    const std::optional<double> baseline = plain_run_seconds_to_end();
    if (!seconds || !baseline) {
        state.SkipWithError("a side did not end on SIGTERM within 10 s");
        return;
    }
    state.counters["ms_to_end"] = *seconds * 1000.0;
    state.counters["baseline_ms"] = *baseline * 1000.0;
    state.counters["times_baseline"] = *seconds / *baseline;
}

// Held in the title's pause (its script has no key to end it), or at a frame's barrier.
void BM_HeldJoiner(benchmark::State& state) {
    const bool in_pause = state.range(0) == 0;
    for (auto _ : state) {
        const Scratch scratch;
        HeldJoiner held(scratch, in_pause ? "# no keys\n" : "0 key space\n", in_pause ? 0 : 120);
        if (!held.answer_for(1s)) {
            state.SkipWithError("no match was made");
            return;
        }
        const double before = cpu_seconds(held.joiner());
        held.answer_for(HELD);
        const double percent = (cpu_seconds(held.joiner()) - before) * 100.0 /
                               std::chrono::duration<double>(HELD).count();
        state.SetIterationTime(std::chrono::duration<double>(HELD).count());
        report_end(state, seconds_to_end(held.joiner(), SIGTERM));
        const double floor = floor_percent();
        state.counters["percent_of_a_core"] = percent;
        state.counters["floor_percent"] = floor;
        state.counters["times_floor"] = floor > 0 ? percent / floor : 0;
    }
}
BENCHMARK(BM_HeldJoiner)->ArgName("barrier")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime();

// A host waiting for a joiner who never comes: how soon SIGTERM ends it.
void BM_HostWaitingForAJoiner(benchmark::State& state) {
    for (auto _ : state) {
        const pid_t host = start_process({KLOT_BINARY, "--headless", "--host", "0"});
        std::this_thread::sleep_for(500ms);
        const double percent = percent_of_a_core(host, 1s);
        state.SetIterationTime(1.0);
        state.counters["percent_of_a_core"] = percent;
        report_end(state, seconds_to_end(host, SIGTERM));
    }
}
BENCHMARK(BM_HostWaitingForAJoiner)->Iterations(1)->UseManualTime();

} // namespace
} // namespace klot::bench
