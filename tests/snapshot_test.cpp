/*
 * Plays the same inputs whole, stopped for a snapshot and resumed from one, and compares what each
 * run leaves behind. The fixture sets up a run and hands it a headless host; the host answers the
 * run's waits one by one and can take a snapshot at a chosen wait. What the host saw and the files
 * the run wrote are gathered into one value, so plays can be compared after their run is gone. The
 * test plays each input once whole to learn how many waits it has, then draws waits at random to
 * snapshot and resume.
 */
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "backends/headless/headless_platform.h"
#include "runtime/check_fields.h"
#include "runtime/court_view.h"
#include "runtime/program.h"
#include "runtime/script_loading.h"
#include "session/script.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

using platform::WaitKind;

// What one input plays: a script (or none), and the computer's paddles.
struct Input {
    const char* name;
    std::string script_path; // empty: none
    session::ComputerOptions computer;
    std::optional<std::uint64_t> max_frames;
};

// The script as the command line loads it: checked, then read again from its kept file.
std::shared_ptr<const session::Script> script_at(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    runtime::LoadedScript loaded = runtime::load_script(path);
    // EXPECT and not ASSERT, since gtest's ASSERT returns without a value and this function must
    // return one; after a failed load the caller still gets whatever script came back.
    EXPECT_EQ(loaded.failure, "") << path;
    return loaded.script;
}

// A headless host that counts the waits it answers and takes the run's snapshot at one.
class SnapshottingHost : public backends::HeadlessPlatform {
  public:
    SnapshottingHost(const session::BackendOptions& options, runtime::Run& run,
                     std::optional<std::uint64_t> snapshot_at, std::string record_path)
        : HeadlessPlatform(options), run_(run), snapshot_at_(snapshot_at),
          record_path_(std::move(record_path)) {}

    void drive(platform::RunSteps& run) override {
        platform::Flow answer_given = platform::Flow::go_on;
        for (;;) {
            const platform::Wait wait = run.run_until_next_wait(answer_given);
            // waits counts the answers given so far, so 0 is the wait before the first answer. An
            // empty snapshot_at_ equals no number, so such a run takes no snapshot. The check
            // stands before the return below so that the final ended wait, which is not counted,
            // can be chosen too.
            if (snapshot_at_ == waits) {
                snapshot = run_.snapshot();
                // Read at the same wait as the snapshot, before the answer lets the run go on, so
                // that both describe the same point.
                recorded_before = read_file(record_path_ + ".partial");
                snapshot_wait = wait.kind;
            }
            if (wait.kind == WaitKind::ended) {
                return;
            }
            ++waits;
            answer_given = answer(wait);
        }
    }

    std::uint64_t waits = 0;
    std::optional<runtime::Snapshot> snapshot;
    std::string recorded_before; // the recording's file when the snapshot was taken
    WaitKind snapshot_wait = WaitKind::ended;

  private:
    runtime::Run& run_;
    std::optional<std::uint64_t> snapshot_at_;
    std::string record_path_;
};

// What a run left: its state file, screenshot and recording.
struct Outputs {
    std::string state;
    std::string screenshot;
    std::string recording;
};

struct Played {
    Outputs outputs;
    std::uint64_t waits = 0;
    std::optional<runtime::Snapshot> snapshot;
    std::string recorded_before;
    WaitKind snapshot_wait = WaitKind::ended;
};

class SnapshotTest : public ::testing::Test {
  protected:
    // Plays input to its end, taking a snapshot at wait number snapshot_at, or starting from
    // resume; its outputs are named after tag.
    Played play(const Input& input, const std::string& tag,
                std::optional<std::uint64_t> snapshot_at = std::nullopt,
                std::optional<runtime::Snapshot> resume = std::nullopt) {
        runtime::Options options;
        options.display = runtime::Display::headless;
        options.state_path = files.path(tag + ".json");
        options.screenshot_path = files.path(tag + ".png");
        runtime::Run run(options);
        if (resume) {
            run.resume_from(*resume);
        }
        session::BackendOptions backend;
        backend.session.script = script_of(input);
        backend.session.record_path = files.path(tag + ".rec");
        backend.session.check_fields = [&run] { return runtime::check_fields(run.game_state()); };
        backend.session.points_scored = [&run] { return runtime::points_scored(run.game_state()); };
        backend.session.max_frames = input.max_frames;
        // The same time of day for each play, so that reading this clock cannot make two plays
        // differ.
        backend.session.fixed_clock = platform::TimeOfDay{7, 15, 42, 31};
        backend.session.computer = input.computer;
        if (backend.session.computer.left_level || backend.session.computer.right_level) {
            backend.session.computer.look = [&run] {
                return runtime::court_view(run.game_state());
            };
        }
        auto host = std::make_unique<SnapshottingHost>(backend, run, snapshot_at,
                                                       backend.session.record_path);
        // host is moved into the run, so its results are read through this reference; the run must
        // keep the host alive until they are copied into played.
        SnapshottingHost& seen = *host;
        EXPECT_EQ(run.play(std::move(host)), 0) << input.name << " " << tag;
        Played played;
        played.waits = seen.waits;
        played.snapshot = seen.snapshot;
        played.recorded_before = seen.recorded_before;
        played.snapshot_wait = seen.snapshot_wait;
        played.outputs = {read_file(options.state_path), read_file(options.screenshot_path),
                          read_file(backend.session.record_path)};
        return played;
    }

    std::shared_ptr<const session::Script> script_of(const Input& input) {
        // Keyed by the input's name, so inputs with different scripts need different names. The
        // test is for the key and not the value, so the null script of an input with no path is
        // kept as well.
        if (!scripts_.contains(input.name)) {
            scripts_[input.name] = script_at(input.script_path);
        }
        return scripts_[input.name];
    }

    TemporaryDirectory files;
    const StandardInputFrom no_input{"/dev/null"};

  private:
    std::map<std::string, std::shared_ptr<const session::Script>> scripts_;
};

// Where two texts part, for a short message: nothing when they are equal.
std::string first_difference(const std::string& got, const std::string& expected) {
    if (got == expected) {
        return {};
    }
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
        ++at;
    }
    // Shows 80 bytes beginning up to 40 before the difference: at 100 gives bytes 60 to 139. When
    // one text is a prefix of the other, at is the shorter one's length, so from stays within both
    // and substr cannot throw.
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "differs at byte " + std::to_string(at) + ": '" + got.substr(from, 80) +
           "', expected '" + expected.substr(from, 80) + "'";
}

std::vector<Input> inputs() {
    const std::string fixtures = KLOT_FIXTURES;
    session::ComputerOptions both;
    both.left_level = 2;
    both.right_level = 4;
    session::ComputerOptions right;
    right.right_level = 3;
    return {
        {"rally", fixtures + "/scripts/rally.txt", {}, 2500},
        {"rally_1500", fixtures + "/recordings/v1_rally_1500.txt", {}, std::nullopt},
        {"escape", fixtures + "/recordings/v1_escape.txt", {}, std::nullopt},
        {"demo", "", both, 3000},
        {"against_the_computer", fixtures + "/scripts/rally.txt", right, 2500},
    };
}

// Restoring a snapshot and going on gives the same state, pixels, random draws and recording
// as never having stopped, wherever it was taken: at a frame's key poll, in its idle pause, or
// in the waits for a key at the title and after a point. Taking one changes nothing.
TEST_F(SnapshotTest, ARestoredRunGoesOnAsIfItHadNeverStopped) {
    constexpr int PAIRS_PER_INPUT = 200;
    std::mt19937_64 random(20270104);
    std::map<WaitKind, int> taken_at;
    for (const Input& input : inputs()) {
        const Played whole = play(input, std::string{input.name} + "-whole");
        ASSERT_GT(whole.waits, 2u) << input.name;
        const std::string header = session::recording_header();
        for (int pair = 0; pair < PAIRS_PER_INPUT; ++pair) {
            // Both ends are included: with 5 answered waits the draw is 0 to 5, where 5 is the
            // ended wait.
            const std::uint64_t at =
                std::uniform_int_distribution<std::uint64_t>(0, whole.waits)(random);
            const Played stopped = play(input, "stopped", at);
            ASSERT_TRUE(stopped.snapshot.has_value()) << input.name << " at wait " << at;
            ++taken_at[stopped.snapshot_wait];
            ASSERT_EQ(stopped.outputs.state, whole.outputs.state) << input.name << " at " << at;
            ASSERT_EQ(first_difference(stopped.outputs.recording, whole.outputs.recording), "")
                << input.name << " at wait " << at;

            const runtime::Snapshot copy = *stopped.snapshot; // a plain value
            const Played resumed = play(input, "resumed", std::nullopt, copy);
            ASSERT_EQ(resumed.outputs.state, whole.outputs.state) << input.name << " at " << at;
            // Compared inside ASSERT_TRUE so that a failure does not print the image's bytes.
            ASSERT_TRUE(resumed.outputs.screenshot == whole.outputs.screenshot)
                << input.name << " at wait " << at;
            // rfind from position 0 gives 0 just when the recording begins with the header; this
            // must hold before substr below cuts that many bytes.
            ASSERT_EQ(resumed.outputs.recording.rfind(header, 0), 0u) << input.name << at;
            // A resumed run writes its own header. With H the header, the whole recording is H A
            // B, the text kept at the snapshot H A and the resumed one H B; dropping the second H
            // and joining must give H A B.
            ASSERT_EQ(first_difference(stopped.recorded_before +
                                           resumed.outputs.recording.substr(header.size()),
                                       whole.outputs.recording),
                      "")
                << input.name << " at wait " << at;
        }
    }
    // The waits are drawn at random, so these lines make sure that each of the four kinds was hit
    // at least once.
    EXPECT_GT(taken_at[WaitKind::key], 0);
    EXPECT_GT(taken_at[WaitKind::frame], 0);
    EXPECT_GT(taken_at[WaitKind::idle], 0);
    EXPECT_GT(taken_at[WaitKind::ended], 0);
}

} // namespace
} // namespace klot::testing
