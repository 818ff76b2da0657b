// How the page plays one side of a networked match through the match server: its keys go to
// the other side with each frame, and a pause is decided by both.
#include <algorithm>
#include <chrono>
#include <cstddef>

#include "backends/web/page_platform.h"
#include "session/net/match_side.h"

namespace klot::backends {

namespace {

using Clock = std::chrono::steady_clock;
// How long a networked pause gathers this side's keys before each step with the other side.
constexpr std::chrono::microseconds PAUSE_STEP{16667};

} // namespace

void PagePlatform::start_match() {
    if (options_.match) {
        // The first frames' inputs go out before any key could be pressed: empty.
        options_.match->send_first([](std::uint64_t) { return session::net::OwnInput{}; });
    }
}

void PagePlatform::finish_match() {
    if (options_.match) {
        options_.match->finish(frames(), session_.end_how());
    }
}

void PagePlatform::take_own_key(const platform::KeyPress& press) {
    own_keys_.push_back(session::net::own_paddle_key(press, options_.match->role()));
}

bool PagePlatform::while_waiting() {
    present();
    take_controls();
    return !quit_;
}

platform::Flow PagePlatform::run_match_frame() {
    if (quit_) {
        return platform::Flow::quit;
    }
    const std::size_t sent = std::min(own_keys_.size(), session::net::MAX_KEYS_PER_FRAME);
    session::net::OwnInput later;
    later.keys.assign(own_keys_.begin(), own_keys_.begin() + static_cast<std::ptrdiff_t>(sent));
    own_keys_.erase(own_keys_.begin(), own_keys_.begin() + static_cast<std::ptrdiff_t>(sent));
    const bool ends =
        options_.match->run_frame(session_, screen(), frames(), std::move(later),
                                  [this](Clock::duration) { return while_waiting(); });
    quit_ = quit_ || ends;
    return flow();
}

platform::WaitEnd PagePlatform::wait_match_pause(std::uint32_t ticks) {
    session::net::MatchSide& match = *options_.match;
    const Clock::time_point limit =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(ticks / platform::CLOCK_TICKS_PER_SECOND));
    match.begin_pause();
    for (std::uint32_t step = 0;; ++step) {
        const Clock::time_point gathered = Clock::now() + PAUSE_STEP;
        while (!quit_ && own_keys_.empty() && Clock::now() < gathered) {
            const auto left = std::chrono::duration<double, std::milli>(gathered - Clock::now());
            sleep(std::max(0.0, left.count()));
        }
        if (quit_) {
            return platform::WaitEnd::quit;
        }
        const session::net::PauseBid bid =
            session::net::own_bid(ticks > 0 && Clock::now() >= limit, own_keys_);
        const auto end = match.pause_step(session_, frames(), step, bid, ticks > 0,
                                          [this](Clock::duration) { return while_waiting(); });
        if (end) {
            return *end;
        }
    }
}

} // namespace klot::backends
