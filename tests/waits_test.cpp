/*
 * Checks when and why a pause ends, without any real time passing. ScriptedHost stands in for the
 * machine's window and clock: Waits asks it to wait, and it jumps to its next event or to the time
 * given, handing a key back through Waits::key_down. Each row of CASES then compares the way the
 * wait ended, the clock at that moment and the keys left in the machine's queue. Further tests
 * cover redirected input and the host's own holds. A host needs its waits pointer set before any
 * key is pressed.
 */
#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "session/script.h"
#include "session/session.h"
#include "session/waits.h"
#include "support/test_platform.h"

namespace klot::session {
namespace {

using platform::WaitEnd;

// What happens on the host at a time of its clock, in seconds.
struct HostEvent {
    enum class What { key, hold, let_go, quit } what;
    double at = 0;
    std::string key; // for a key
};

HostEvent key_at(double at, std::string key) {
    return {HostEvent::What::key, at, std::move(key)};
}

// A host on a clock of its own: each wait jumps to the next event or to its end.
class ScriptedHost final : public Host {
  public:
    // In order of time: only the front one is looked at.
    std::deque<HostEvent> events;
    std::vector<std::string> arrived; // keys that came before the pause, not handed over yet
    bool watched = true;              // a person watches and has a keyboard
    bool redirected = false;          // the key polls read a redirected standard input
    double clock = 0;
    Waits* waits = nullptr;
    bool quit = false;
    bool holding = false;
    std::vector<std::pair<std::string, double>> holds; // "begins" and "ends", at their clock

    Seconds now() override { return Seconds{clock}; }
    void wait_for_events(Seconds until) override {
        // At most one event a call, so the caller can look at the host again after each. An event
        // due exactly at the end of the wait still happens.
        if (!events.empty() && (until == NEVER || events.front().at <= until.count())) {
            const HostEvent event = events.front();
            events.pop_front();
            // An event whose time has passed happens now; the clock does not run backwards.
            clock = std::max(clock, event.at);
            happen(event);
            return;
        }
        // Nothing could end this wait. The test fails here, and quit lets the caller stop instead
        // of asking again for ever.
        if (until == NEVER) {
            ADD_FAILURE() << "waits for ever at " << clock;
            quit = true;
            return;
        }
        clock = std::max(clock, until.count());
    }
    void take_arrived() override {
        for (const std::string& key : arrived) {
            press(key);
        }
        arrived.clear();
    }
    bool quitting() const override { return quit; }
    bool held() const override { return holding; }
    void hold_begins() override { holds.emplace_back("begins", clock); }
    void hold_ends() override { holds.emplace_back("ends", clock); }
    bool live() const override { return watched; }
    bool reads_redirected_input() override { return redirected; }

    void press(const std::string& key) {
        // key_down comes first in the ||, so a key still reaches the waits after quit is set, and
        // quit once true stays true. The name must be one that key_from_name knows.
        quit = waits->key_down(*platform::key_from_name(key)) || quit;
    }

  private:
    void happen(const HostEvent& event) {
        switch (event.what) {
        case HostEvent::What::key:
            press(event.key);
            break;
        case HostEvent::What::hold:
            holding = true;
            break;
        case HostEvent::What::let_go:
            holding = false; // the key that ends the host's pause is not the game's
            break;
        case HostEvent::What::quit:
            quit = true;
            break;
        }
    }
};

// One row of the table, filled in by position, so the order of the fields matters to every row.
struct WaitCase {
    const char* name;
    std::string script; // empty: none
    bool computer = false;
    bool live = true;
    std::uint32_t ticks = 0;
    std::vector<std::string> typed_before; // delivered while the game ran, before the pause
    std::vector<std::string> arrived;      // came before the pause, handed over as it begins
    std::vector<HostEvent> events;
    WaitEnd end;
    double ends_at;
    std::string queue; // the keys the game finds queued after the wait
};

std::ostream& operator<<(std::ostream& out, const WaitCase& c) {
    return out << c.name;
}

constexpr double TICK = 1 / platform::CLOCK_TICKS_PER_SECOND;

// The times follow from the rows. A hold from 1 to 10 takes 9 seconds out of a limit, so 91 ticks
// end at 91 * TICK + 9. The row with 18 ticks needs a limit shorter than
// COMPUTER_SERVE_PAUSE_SECONDS, and the person's key at 0.5 must come before that pause is over
// too. Keys typed ahead stay in front: "a" before the pause and "b" in it leave "a b ".
const WaitCase CASES[] = {
    {"a_live_key_ends_the_pause",
     "",
     false,
     true,
     0,
     {},
     {},
     {key_at(2, "a")},
     WaitEnd::key_down,
     2,
     "a "},
    {"a_key_typed_ahead_does_not_end_it",
     "",
     false,
     true,
     0,
     {"a"},
     {},
     {key_at(1, "b")},
     WaitEnd::key_down,
     1,
     "a b "},
    {"a_key_arrived_before_the_pause_ends_it",
     "",
     false,
     true,
     0,
     {},
     {"a"},
     {},
     WaitEnd::key_down,
     0,
     "a "},
    {"the_limit_ends_it", "", false, true, 91, {}, {}, {}, WaitEnd::timeout, 91 * TICK, ""},
    {"the_hosts_own_pause_stops_the_limit",
     "",
     false,
     true,
     91,
     {},
     {},
     {{HostEvent::What::hold, 1, ""}, {HostEvent::What::let_go, 10, ""}},
     WaitEnd::timeout,
     91 * TICK + 9,
     ""},
    {"a_key_after_the_hosts_pause_ends_it",
     "",
     false,
     true,
     0,
     {},
     {},
     {{HostEvent::What::hold, 1, ""}, {HostEvent::What::let_go, 10, ""}, key_at(11, "c")},
     WaitEnd::key_down,
     11,
     "c "},
    {"closing_ends_the_run",
     "",
     false,
     true,
     0,
     {},
     {},
     {{HostEvent::What::quit, 3, ""}},
     WaitEnd::quit,
     3,
     ""},
    {"the_computer_serves_after_a_moment",
     "",
     true,
     true,
     0,
     {},
     {},
     {},
     WaitEnd::key_down,
     COMPUTER_SERVE_PAUSE_SECONDS,
     "space "},
    {"a_person_serves_first",
     "",
     true,
     true,
     0,
     {},
     {},
     {key_at(0.5, "x")},
     WaitEnd::key_down,
     0.5,
     "x "},
    {"a_limit_before_the_serve_ends_it",
     "",
     true,
     true,
     18,
     {},
     {},
     {},
     WaitEnd::timeout,
     18 * TICK,
     ""},
    {"a_script_pause_shows_a_moment_then_plays_its_key",
     "0 key b\n",
     false,
     true,
     0,
     {},
     {},
     {},
     WaitEnd::key_down,
     0.5,
     "b "},
    {"a_script_end_line_ends_the_run",
     "0 end window\n",
     false,
     true,
     0,
     {},
     {},
     {},
     WaitEnd::quit,
     0.5,
     ""},
    {"while_a_script_plays_only_escape_counts",
     "0 ahead a\n",
     false,
     true,
     0,
     {},
     {},
     {key_at(1, "b"), key_at(3, "escape")},
     WaitEnd::quit,
     3,
     "a "}, // the script's own key typed ahead is queued, the person's is not
    {"without_a_keyboard_no_key_ever_comes", "", false, false, 0, {}, {}, {}, WaitEnd::quit, 0, ""},
    {"without_a_keyboard_the_limit_passes",
     "",
     false,
     false,
     91,
     {},
     {},
     {},
     WaitEnd::timeout,
     91 * TICK,
     ""},
    {"without_a_keyboard_the_computer_serves",
     "",
     true,
     false,
     0,
     {},
     {},
     {},
     WaitEnd::key_down,
     COMPUTER_SERVE_PAUSE_SECONDS,
     "space "},
};

class WaitsTest : public ::testing::TestWithParam<WaitCase> {};

// std::get throws when the text did not parse, so a mistake in a row's script fails its test.
std::shared_ptr<const Script> script_of(const std::string& text) {
    auto parsed = parse_script(text, "test.txt");
    return std::make_shared<const Script>(std::get<Script>(std::move(parsed)));
}

TEST_P(WaitsTest, EndsAsThePolicySays) {
    const WaitCase& c = GetParam();
    testing::TestPlatform machine;
    SessionOptions options;
    options.fixed_clock = platform::TimeOfDay{12, 0, 0, 0};
    if (!c.script.empty()) {
        options.script = script_of(c.script);
    }
    if (c.computer) {
        options.computer.left_level = 3;
        options.computer.right_level = 3;
        options.computer.look = [] { return CourtView{}; };
    }
    Session session(machine, options);
    ScriptedHost host;
    Waits waits(session, host, options.script != nullptr);
    // Before the first press: the host hands its keys on through this pointer.
    host.waits = &waits;
    host.watched = c.live;
    host.events.assign(c.events.begin(), c.events.end());
    host.arrived = c.arrived;
    // These reach the queue before the wait begins, while host.arrived is held back until the wait
    // calls take_arrived.
    for (const std::string& key : c.typed_before) {
        host.press(key);
    }
    EXPECT_EQ(waits.wait_key_down(c.ticks), c.end);
    EXPECT_DOUBLE_EQ(host.clock, c.ends_at);
    std::string queue;
    // The key that ends a wait is not used up by it, so it shows in the queue as well.
    while (auto key = machine.keys().pop()) {
        queue += platform::name_of({*key}) + " ";
    }
    EXPECT_EQ(queue, c.queue);
}

// The rows' names become test names: letters, digits and underscores, each used once.
INSTANTIATE_TEST_SUITE_P(Cases, WaitsTest, ::testing::ValuesIn(CASES),
                         [](const auto& param_info) { return std::string{param_info.param.name}; });

// The host has no events, so waiting for a key without limit would fail the test; the clock still
// at 0 shows that no time was waited.
TEST(WaitsTest, RedirectedInputEndsAPauseAtOnceWithoutAKeyboard) {
    testing::TestPlatform machine;
    const SessionOptions options;
    Session session(machine, options);
    ScriptedHost host;
    host.watched = false;
    host.redirected = true;
    // No key is pressed here, so the host's waits pointer may stay null.
    Waits waits(session, host, false);
    EXPECT_EQ(waits.wait_key_down(0), WaitEnd::key_down);
    EXPECT_EQ(host.clock, 0);
}

// Nobody can press a key first, so the computer's serve comes before the redirected input.
TEST(WaitsTest, WithoutAKeyboardTheComputerServesBeforeRedirectedInput) {
    testing::TestPlatform machine;
    SessionOptions options;
    options.computer.left_level = 3;
    options.computer.right_level = 3;
    options.computer.look = [] { return CourtView{}; };
    Session session(machine, options);
    ScriptedHost host;
    host.watched = false;
    host.redirected = true;
    Waits waits(session, host, false);
    EXPECT_EQ(waits.wait_key_down(0), WaitEnd::key_down);
    // Time passed: had the redirected input ended the wait, the clock would still read 0.
    EXPECT_DOUBLE_EQ(host.clock, COMPUTER_SERVE_PAUSE_SECONDS);
    const std::optional<platform::Key> served = machine.keys().pop();
    ASSERT_TRUE(served);
    EXPECT_EQ(platform::name_of({*served}), "space");
}

// The waits of a session with no script, the computer playing nothing.
struct PlainWaits {
    // Runs after all members are built. The host then points at this object's own waits, so a copy
    // would still point into the first one.
    PlainWaits() { host.waits = &waits; }
    // Members are built from top to bottom, and session and waits are made from the ones above
    // them.
    testing::TestPlatform machine;
    const SessionOptions options;
    Session session{machine, options};
    ScriptedHost host;
    Waits waits{session, host, false};
};

TEST(WaitsTest, HoldingWaitsUntilTheHostLetsGo) {
    PlainWaits run;
    ScriptedHost& host = run.host;
    Waits& waits = run.waits;
    // Nothing holds yet, so it returns at once and says so.
    EXPECT_FALSE(waits.hold_while_held());
    host.holding = true;
    host.events = {{HostEvent::What::let_go, 4, ""}};
    EXPECT_TRUE(waits.hold_while_held());
    EXPECT_EQ(host.clock, 4);
}

// What the host shows over the picture while it holds the machine (the help) goes at the
// hold's end, however the hold ends; a wait that holds nothing tells the host nothing.
TEST(WaitsTest, TheHostIsToldWhereEachHoldBeginsAndEnds) {
    using Holds = std::vector<std::pair<std::string, double>>;
    const HostEvent hold{HostEvent::What::hold, 1, ""};
    struct HoldCase {
        const char* name;
        std::vector<HostEvent> events; // in a wait for a key
        Holds holds;
    };
    // In the first row the hold runs from 1 to 3 and the key at 5 ends the wait; in the second,
    // quitting at 2 ends hold and wait together.
    const std::vector<HoldCase> cases{
        {"let_go",
         {hold, {HostEvent::What::let_go, 3, ""}, key_at(5, "a")},
         {{"begins", 1}, {"ends", 3}}},
        {"quit", {hold, {HostEvent::What::quit, 2, ""}}, {{"begins", 1}, {"ends", 2}}},
        {"no_hold", {key_at(2, "a")}, {}},
    };
    for (const HoldCase& c : cases) {
        PlainWaits run;
        run.host.events.assign(c.events.begin(), c.events.end());
        // How the wait ended does not matter here, just what the host was told.
        run.waits.wait_key_down(0);
        EXPECT_EQ(run.host.holds, c.holds) << c.name;
    }
}

} // namespace
} // namespace klot::session
