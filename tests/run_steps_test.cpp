#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc_keys.h"
#include "runtime/program.h"
#include "support/test_platform.h"

namespace klot::testing {
namespace {

using platform::Flow;
using platform::Wait;
using platform::WaitKind;

constexpr platform::Key SPACE{' ', 0x39};
constexpr platform::Key ESCAPE{27, 0x01};

// A host that steps the run by hand and keeps every wait it was handed, answering each by
// the test platform's blocking calls.
class SteppingHost : public TestPlatform {
  public:
    explicit SteppingHost(std::vector<WaitKind>& waits) : waits_(waits) {}
    void drive(platform::RunSteps& run) override {
        Flow answer_given = Flow::go_on;
        for (;;) {
            const Wait wait = run.run_until_next_wait(answer_given);
            waits_.push_back(wait.kind);
            if (wait.kind == WaitKind::ended) {
                EXPECT_EQ(run.run_until_next_wait(Flow::go_on).kind, WaitKind::ended);
                return;
            }
            answer_given = answer(wait);
        }
    }

  private:
    std::vector<WaitKind>& waits_;
};

// The run stops at the title's key wait, then at each frame's key poll and idle pause, and at the
// key wait after a point; Escape read at a frame ends it there.
TEST(RunStepsTest, TheRunStopsAtEveryWaitInTheRoutinesOrder) {
    std::vector<WaitKind> waits;
    auto host = std::make_unique<SteppingHost>(waits);
    host->source = platform::InputSource::console;
    host->key_downs = {{SPACE}};
    host->keys_at_frame = {{3, ESCAPE}};
    runtime::Options options;
    options.display = runtime::Display::headless;
    runtime::Run run(options);
    EXPECT_EQ(run.play(std::move(host)), 0);
    const std::vector<WaitKind> expected{WaitKind::key,   WaitKind::frame, WaitKind::idle,
                                         WaitKind::frame, WaitKind::idle,  WaitKind::frame,
                                         WaitKind::idle,  WaitKind::frame, WaitKind::ended};
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(run.frames(), 4u);
}

// A quit given as the answer to a wait ends the run at once, with status 0.
TEST(RunStepsTest, AQuitAnswerEndsTheRunAtThatWait) {
    for (int quit_after = 0; quit_after < 4; ++quit_after) {
        class QuittingHost : public TestPlatform {
          public:
            explicit QuittingHost(int after) : after_(after) {}
            void drive(platform::RunSteps& run) override {
                Wait wait = run.run_until_next_wait(Flow::go_on);
                for (int answered = 0; answered < after_ && wait.kind != WaitKind::ended;
                     ++answered) {
                    wait = run.run_until_next_wait(answer(wait));
                }
                quit_wait = wait.kind;
                after_quit = run.run_until_next_wait(Flow::quit).kind;
            }
            WaitKind quit_wait = WaitKind::ended;
            WaitKind after_quit = WaitKind::frame;

          private:
            int after_;
        };
        auto host = std::make_unique<QuittingHost>(quit_after);
        host->source = platform::InputSource::console;
        host->key_downs = {{SPACE}};
        QuittingHost& seen = *host;
        runtime::Options options;
        options.display = runtime::Display::headless;
        runtime::Run run(options);
        EXPECT_EQ(run.play(std::move(host)), 0) << quit_after;
        EXPECT_NE(seen.quit_wait, WaitKind::ended) << quit_after;
        EXPECT_EQ(seen.after_quit, WaitKind::ended) << quit_after;
    }
}

} // namespace
} // namespace klot::testing
