#include "backends/sdl/window_platform.h"

#include <algorithm>
#include <cstddef>

// How the window plays one side of a networked match: its keys go to the other side with each
// frame, a pause is decided by both, and the title says when the other side keeps it waiting.
namespace klot::backends {

namespace {

// A networked frame that waits longer than this for the other side says so in the title.
constexpr std::chrono::milliseconds SHOW_WAITING_AFTER{500};
// How long a networked pause gathers this side's keys before each step with the other side.
constexpr std::chrono::microseconds PAUSE_STEP{16667};
} // namespace

void WindowPlatform::await_joiner() {
    awaiting_ = true;
    update_title();
    options_.match = options_.await_match([this] {
        pump_events();
        display_.present_if_due(screen());
        return !quit_;
    });
    awaiting_ = false;
    if (options_.match) {
        begin_match();
    }
    update_title();
}

void WindowPlatform::begin_match() {
    // The first frames' inputs go out before any key could be pressed: empty.
    options_.match->send_first([](std::uint64_t) { return session::net::OwnInput{}; });
    rollback_.attach(*options_.match);
}

session::net::OwnInput WindowPlatform::take_own_input() {
    const std::size_t sent = std::min(own_keys_.size(), session::net::MAX_KEYS_PER_FRAME);
    session::net::OwnInput input;
    input.keys.assign(own_keys_.begin(), own_keys_.begin() + static_cast<std::ptrdiff_t>(sent));
    own_keys_.erase(own_keys_.begin(), own_keys_.begin() + static_cast<std::ptrdiff_t>(sent));
    return input;
}

platform::Flow WindowPlatform::run_match_frame() {
    if (quit_) {
        return platform::Flow::quit;
    }
    const bool ends =
        options_.match->run_frame(session_, screen(), frames(), take_own_input(),
                                  [this](Clock::duration waited) { return while_waiting(waited); });
    done_waiting();
    quit_ = quit_ || ends;
    return flow();
}

platform::Flow WindowPlatform::guess_match_frame() {
    const std::uint64_t frame = frames();
    const bool again = rollback_.again_at(frame);
    if (!again) {
        pump_events();
        if (quit_) {
            return platform::Flow::quit;
        }
    }
    bool waited = false;
    const session::net::MatchSide::Turn turn = options_.match->guess_frame(
        session_, screen(), frame, again, false, [this](std::uint64_t) { return take_own_input(); },
        [this, &waited](Clock::duration so_far) {
            waited = true;
            return while_waiting(so_far);
        });
    done_waiting();
    if (waited) {
        // Time lost waiting is not made up in a burst of frames, which would only run ahead
        // of the keys the other side has sent.
        deadline_.reset();
    }
    if (rollback_.goes_back(turn, frame)) {
        return platform::Flow::go_on; // not taken: the run goes back first
    }
    settled_end_ = turn.ends;
    quit_ = quit_ || turn.ends;
    return flow();
}

void WindowPlatform::drive(platform::RunSteps& run) {
    if (!options_.match && !options_.await_match) {
        platform::Platform::drive(run);
        return;
    }
    rollback_.drive(*this, run, [this] {
        const session::net::MatchSide::Turn turn = options_.match->settle(
            session_, frames(), [this](Clock::duration waited) { return while_waiting(waited); });
        done_waiting();
        return turn;
    });
}

void WindowPlatform::keep_guessed_lines() {
    if (rollback_.guesses() && !settled_end_) {
        session_.hold_lines_from(std::nullopt); // it replays to the state it stopped in
    }
}

std::any WindowPlatform::host_state() {
    if (!rollback_.guesses()) {
        return {}; // nothing of the window's goes back
    }
    return session_.state();
}

void WindowPlatform::restore_host_state(const std::any& state) {
    if (const auto* session_state = std::any_cast<session::SessionState>(&state)) {
        session_.restore(*session_state);
    }
}

std::optional<platform::WaitEnd> WindowPlatform::settle_match_pause() {
    // What the game waits in must be what both sides played.
    rollback_.at_present();
    const session::net::MatchSide::Turn turn = options_.match->settle(
        session_, frames(), [this](Clock::duration waited) { return while_waiting(waited); });
    done_waiting();
    if (rollback_.goes_back(turn, frames())) {
        return platform::WaitEnd::key_down; // not taken: the run goes back first
    }
    if (turn.ends || quit_) {
        return platform::WaitEnd::quit;
    }
    session_.hold_lines_from(frames());
    return std::nullopt;
}

platform::WaitEnd WindowPlatform::wait_match_pause(std::uint32_t ticks) {
    session::net::MatchSide& match = *options_.match;
    const Clock::time_point limit =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(ticks / platform::CLOCK_TICKS_PER_SECOND));
    match.begin_pause();
    for (std::uint32_t step = 0;; ++step) {
        const Clock::time_point gathered = Clock::now() + PAUSE_STEP;
        while (!quit_ && own_keys_.empty() && Clock::now() < gathered) {
            wait_step(gathered);
        }
        if (quit_) {
            return platform::WaitEnd::quit;
        }
        const session::net::PauseBid bid =
            session::net::own_bid(ticks > 0 && Clock::now() >= limit, own_keys_);
        const auto end =
            match.pause_step(session_, frames(), step, bid, ticks > 0,
                             [this](Clock::duration waited) { return while_waiting(waited); });
        if (end) {
            done_waiting();
            deadline_.reset(); // the pause took its own time: machine time starts afresh
            return *end;
        }
    }
}

bool WindowPlatform::while_waiting(Clock::duration waited) {
    pump_events();
    display_.present_if_due(screen());
    if (waited > SHOW_WAITING_AFTER && !waiting_shown_) {
        waiting_shown_ = true;
        update_title();
    }
    return !quit_;
}

void WindowPlatform::done_waiting() {
    if (waiting_shown_) {
        waiting_shown_ = false;
        update_title();
    }
}

} // namespace klot::backends
