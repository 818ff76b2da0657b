// The window player's export runs on a thread of its own: one at a time, its outcome taken
// once, and dropping the job stops the work and waits for it.
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "backends/sdl/export_job.h"
#include "support/run_program.h"

namespace {

using klot::backends::ExportJob;
using namespace std::chrono_literals;

// Waits for the job's outcome; nothing when none comes.
std::optional<std::string> outcome_of(ExportJob& job) {
    std::optional<std::string> outcome;
    // The predicate stores the outcome while it polls, because a take empties the job: asking the
    // job again after the wait would find nothing.
    klot::testing::eventually(
        [&] {
            outcome = job.take_outcome();
            return outcome.has_value();
        },
        20s);
    return outcome;
}

TEST(ExportJob, OneRunsAtATimeWhileTheCallerGoesOn) {
    ExportJob job;
    std::promise<void> release;
    // A shared_future can be copied, so the work keeps its own handle instead of a reference to
    // this local.
    std::shared_future<void> released = release.get_future().share();
    // The work blocks until the test releases it. That keeps the job under way for the three
    // checks that follow, however the threads are scheduled.
    ASSERT_TRUE(job.start([released](const std::stop_token&) {
        released.wait();
        return std::string{"saved first.gif"};
    }));
    EXPECT_TRUE(job.running());
    EXPECT_FALSE(job.start([](const std::stop_token&) { return std::string{"second"}; }))
        << "a second while the first is under way";
    EXPECT_EQ(job.take_outcome(), std::nullopt);
    release.set_value();
    EXPECT_EQ(outcome_of(job), "saved first.gif");
    EXPECT_FALSE(job.running());
    EXPECT_EQ(job.take_outcome(), std::nullopt) << "taken once";
    ASSERT_TRUE(job.start([](const std::stop_token&) { return std::string{"saved next.gif"}; }))
        << "once it is done, another";
    EXPECT_EQ(outcome_of(job), "saved next.gif");
}

TEST(ExportJob, DroppingItStopsTheWorkAndWaitsForIt) {
    std::promise<void> begun;
    // Declared outside the block so that it outlives the job. The work's thread writes it without
    // a lock, and the read below is sound only because dropping the job waits for that thread.
    std::string ended_how;
    {
        ExportJob job;
        ASSERT_TRUE(job.start([&](const std::stop_token& stop) {
            begun.set_value();
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(1ms);
            }
            ended_how = "stopped";
            return std::string{"no GIF: the export was stopped"};
        }));
        // Without this wait the job could be dropped before its work had begun, and the test would
        // not show a stop in the middle of it.
        begun.get_future().wait();
    }
    EXPECT_EQ(ended_how, "stopped") << "the work had ended when the job was gone";
}

TEST(ExportJob, WorkThatThrowsEndsWithTheReason) {
    ExportJob job;
    // The return type is spelled out because a body that only throws would be deduced as void, not
    // as the string the job expects.
    ASSERT_TRUE(job.start(
        [](const std::stop_token&) -> std::string { throw std::runtime_error("out of memory"); }));
    EXPECT_EQ(outcome_of(job), "failed: out of memory");
    EXPECT_FALSE(job.running());
}

} // namespace
