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

platform::Flow NetplayPlatform::deliver_due_events() {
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
    net::PauseBid bid{0, 0, net::BidKind::exhausted, {}};
    if (auto press = script_.next_pause_key()) {
        bid.kind = net::BidKind::key;
        bid.press = *press;
    }
    return bid;
}

platform::WaitEnd NetplayPlatform::wait_key_down(std::uint32_t ticks) {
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
    if (real_time_) {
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
        session_.finish();
        side_.finish(frames());
    }
    screen().fill_all(0);
}

std::unique_ptr<platform::Platform> make_netplay_platform(const session::BackendOptions& options,
                                                          const session::net::NetplayOptions& net) {
    return std::make_unique<NetplayPlatform>(options, net);
}

} // namespace klot::backends
