#include "backends/netplay/netplay_platform.h"
#include "backends/backends.h"

#include <cstdio>

#include "files/png_file.h"

namespace klot::backends {

namespace {

namespace net = session::net;

// A wait for the other side longer than this says so on standard error, once.
constexpr std::chrono::milliseconds SAY_WAITING_AFTER{500};

// The session records and delivers; the script is this side's alone and played here.
session::SessionOptions session_options(session::SessionOptions options, const net::Start& start) {
    options.script = nullptr;
    options.max_frames = std::nullopt;
    options.fixed_clock = start.clock;
    return options;
}

} // namespace

NetplayPlatform::NetplayPlatform(const session::BackendOptions& options,
                                 const net::NetplayOptions& net)
    : session_(*this, session_options(options.session, net.lockstep->start())),
      side_(net, options.session.check_fields), real_time_(net.real_time),
      script_(options.session.script), save_state_(options.session.save_state) {
    side_.send_first([this](std::uint64_t frame) { return own_input(frame); });
    rollback_.attach(side_);
    if (real_time_ && side_.guesses() && side_.role() == net::Role::host) {
        // The joiner hears the start half a round trip later: the host waits as long, so
        // that neither plays ahead of the other from the first frame.
        started_ += side_.round_trip() / 2;
    }
}

net::OwnInput NetplayPlatform::own_input(std::uint64_t frame) {
    return {script_.keys_for(frame, net::MAX_KEYS_PER_FRAME), script_.ends_by(frame)};
}

void NetplayPlatform::carry_out(const session::Event& action) {
    if (action.kind == session::EventKind::shot) {
        if (auto failure = files::save_png(screen(), action.path)) {
            std::fprintf(stderr, "klot: %s\n", failure->c_str());
        }
    } else if (action.kind == session::EventKind::state && save_state_) {
        save_state_(action.path); // it reports its own failure
    }
}

bool NetplayPlatform::waiting(net::MatchSide::Clock::duration waited) {
    if (waited > SAY_WAITING_AFTER && !waiting_said_) {
        waiting_said_ = true;
        std::fputs("klot: waiting for the other player\n", stderr);
        std::fflush(stderr);
    }
    return true;
}

platform::Flow NetplayPlatform::guess_frame() {
    const std::uint64_t frame = frames();
    const bool played_again = rollback_.again_at(frame);
    if (!played_again) {
        for (session::Event& action : script_.actions_due(frame)) {
            actions_.push_back(std::move(action));
        }
    }
    const net::MatchSide::Turn turn = side_.guess_frame(
        session_, screen(), frame, played_again, !actions_.empty(),
        [this](std::uint64_t later) { return own_input(later); }, waiting_);
    waiting_said_ = false;
    if (rollback_.goes_back(turn, frame)) {
        return platform::Flow::go_on; // not taken: the run goes back first
    }
    if (!played_again) {
        for (const session::Event& action : actions_) {
            carry_out(action); // the frame is settled: what it shows is what both sides play
        }
        actions_.clear();
    }
    settled_end_ = turn.ends;
    return turn.ends ? platform::Flow::quit : platform::Flow::go_on;
}

void NetplayPlatform::drive(platform::RunSteps& run) {
    if (side_.guesses()) {
        rollback_.drive(*this, run, [this] { return side_.settle(session_, frames(), waiting_); });
    } else {
        platform::Platform::drive(run);
    }
}

std::any NetplayPlatform::host_state() {
    if (!side_.guesses()) {
        return {}; // a match in lockstep never goes back
    }
    session::SessionState state = session_.state();
    state.machine_seconds = virtual_seconds_;
    return state;
}

void NetplayPlatform::restore_host_state(const std::any& state) {
    if (const auto* session_state = std::any_cast<session::SessionState>(&state)) {
        session_.restore(*session_state);
        virtual_seconds_ = session_state->machine_seconds;
    }
}

void NetplayPlatform::bell() {
    if (!rollback_.again()) {
        platform::Platform::bell();
    }
}

platform::Flow NetplayPlatform::deliver_due_events() {
    if (side_.guesses()) {
        return guess_frame();
    }
    const std::uint64_t frame = frames();
    const std::uint64_t later = frame + static_cast<std::uint64_t>(side_.start().delay);
    const bool ends = side_.run_frame(session_, screen(), frame, own_input(later), waiting_);
    waiting_said_ = false;
    for (const session::Event& action : script_.actions_due(frame)) {
        carry_out(action);
    }
    return ends ? platform::Flow::quit : platform::Flow::go_on;
}

net::PauseBid NetplayPlatform::own_bid() {
    // A script with no pause key left bids "exhausted", so the pause still gets an answer from
    // this side.
    net::PauseBid bid{0, 0, net::BidKind::exhausted, {}};
    if (auto press = script_.next_pause_key()) {
        bid.kind = net::BidKind::key;
        bid.press = *press;
    }
    return bid;
}

platform::WaitEnd NetplayPlatform::wait_key_down(std::uint32_t ticks) {
    if (side_.guesses()) {
        // A pause is settled: what the game waits in must be what both sides played.
        rollback_.at_present();
        const net::MatchSide::Turn turn = side_.settle(session_, frames(), waiting_);
        waiting_said_ = false;
        if (rollback_.goes_back(turn, frames())) {
            return platform::WaitEnd::key_down; // not taken: the run goes back first
        }
        if (turn.ends) {
            return platform::WaitEnd::quit;
        }
        session_.hold_lines_from(frames());
    }
    side_.begin_pause();
    for (std::uint32_t step = 0;; ++step) {
        if (auto end = side_.pause_step(session_, frames(), step, own_bid(), ticks > 0, waiting_)) {
            waiting_said_ = false;
            if (*end == platform::WaitEnd::timeout) {
                virtual_seconds_ += ticks / platform::CLOCK_TICKS_PER_SECOND;
            }
            return *end;
        }
    }
}

platform::Flow NetplayPlatform::let_time_pass(double seconds) {
    virtual_seconds_ += seconds;
    session_.time_passes(seconds);
    if (real_time_ && !rollback_.again()) {
        if (frames() > 0) {
            // A side ahead waits a little each frame until the other is level with it.
            started_ += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(seconds * rollback_.slowed_by(frames() - 1)));
        }
        const Clock::time_point due =
            started_ + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(virtual_seconds_));
        const Clock::time_point now = Clock::now();
        // Time lost waiting for the other side is not made up in a burst of frames, which
        // would only run ahead of the keys the other side has sent.
        if (now > due) {
            started_ += now - due;
        } else {
            side_.rest_until(due, frames());
        }
    }
    return platform::Flow::go_on;
}

void NetplayPlatform::close_display() {
    if (!ended_) {
        ended_ = true;
        if (side_.guesses() && !settled_end_) {
            session_.hold_lines_from(std::nullopt); // it replays to the state it stopped in
        }
        session_.finish();
        side_.finish(frames(), session_.end_how());
    }
    screen().fill_all(0);
}

std::unique_ptr<platform::Platform> make_netplay_platform(const session::BackendOptions& options,
                                                          const session::net::NetplayOptions& net) {
    return std::make_unique<NetplayPlatform>(options, net);
}

} // namespace klot::backends
