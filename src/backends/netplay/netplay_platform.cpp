#include "backends/netplay/netplay_platform.h"
#include "backends/backends.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "files/png_file.h"
#include "platform/quit_signal.h"

namespace klot::backends {

namespace {

namespace net = session::net;

constexpr double START_FRAME_SECONDS = 1.0 / 60.0;

// The session records and delivers; the script is this side's alone and played here.
session::BackendOptions session_options(session::BackendOptions options, const net::Start& start) {
    options.script = nullptr;
    options.max_polls = std::nullopt;
    options.fixed_clock = start.clock;
    return options;
}

void report(const std::string& line) {
    std::fprintf(stderr, "klot: %s\n", line.c_str());
}

} // namespace

NetplayPlatform::NetplayPlatform(const session::BackendOptions& options, net::NetplayOptions net)
    : session_(*this, session_options(options, net.lockstep->start())), net_(std::move(net)),
      lockstep_(*net_.lockstep), script_(options.script), save_state_(options.save_state),
      check_fields_(options.check_fields) {
    lockstep_.stall_after = std::chrono::microseconds(static_cast<std::int64_t>(
        START_FRAME_SECONDS * 1e6 * 100.0 / lockstep_.start().speed_percent));
    // The first frames come before any check: their inputs go out at once.
    for (int frame = 0; frame < lockstep_.delay(); ++frame) {
        send_input(static_cast<std::uint64_t>(frame), std::nullopt);
    }
}

void NetplayPlatform::send_input(std::uint64_t frame, std::optional<net::StateCheck> check) {
    net::FrameInput input;
    input.frame = frame;
    input.keys = script_.keys_for(frame, net::MAX_KEYS_PER_FRAME);
    input.end = script_.ends_by(frame);
    input.check = std::move(check);
    sent_.push_back(input);
    lockstep_.send(std::move(input));
}

net::StateCheck NetplayPlatform::take_check(std::uint64_t frame) {
    session::Check check;
    check.frame = frame;
    if (check_fields_) {
        check.fields = check_fields_();
    }
    check.screen = session::screen_hash(screen());
    return net::wire_check(check);
}

void NetplayPlatform::stop(const net::MatchStop& stop) {
    report(stop.message);
    if (net_.end_match) {
        net_.end_match(stop.exit_status);
    }
    close_display();
    std::exit(stop.exit_status);
}

std::vector<platform::KeyPress>
NetplayPlatform::in_order(const std::vector<platform::KeyPress>& ours,
                          const std::vector<platform::KeyPress>& theirs) const {
    const bool hosting = lockstep_.role() == net::Role::host;
    std::vector<platform::KeyPress> keys = hosting ? ours : theirs;
    const auto& second = hosting ? theirs : ours;
    keys.insert(keys.end(), second.begin(), second.end());
    return keys;
}

void NetplayPlatform::carry_out(const session::Event& action) {
    if (action.kind == session::EventKind::shot) {
        if (auto failure = files::save_png(screen(), action.path)) {
            report(*failure);
        }
    } else if (action.kind == session::EventKind::state && save_state_) {
        save_state_(action.path); // it reports its own failure
    }
}

platform::Flow NetplayPlatform::deliver_due_events() {
    if (platform::quit_signalled()) {
        return platform::Flow::quit;
    }
    const std::uint64_t frame = polls();
    if (net_.before_check) {
        net_.before_check(frame);
    }
    net::StateCheck check = take_check(frame);
    lockstep_.keep_check(check);
    send_input(frame + static_cast<std::uint64_t>(lockstep_.delay()), std::move(check));
    auto theirs = lockstep_.wait_frame(frame);
    if (auto* stopped = std::get_if<net::MatchStop>(&theirs)) {
        stop(*stopped);
    }
    const net::FrameInput& peer = std::get<net::FrameInput>(theirs);
    const net::FrameInput ours = std::move(sent_.front());
    sent_.pop_front();
    for (const platform::KeyPress& press : in_order(ours.keys, peer.keys)) {
        session_.key_down(press, session::Moment::outside_pause);
    }
    for (const session::Event& action : script_.actions_due(frame)) {
        carry_out(action);
    }
    const auto& end_frame = lockstep_.start().end_frame;
    const bool ends = ours.end || peer.end || (end_frame && frame >= *end_frame);
    return ends ? platform::Flow::quit : platform::Flow::go_on;
}

net::PauseBid NetplayPlatform::own_bid(std::uint32_t pause, std::uint32_t step) {
    net::PauseBid bid{pause, step, net::BidKind::exhausted, {}};
    if (auto press = script_.next_pause_key()) {
        bid.kind = net::BidKind::key;
        bid.press = *press;
    }
    return bid;
}

platform::WaitEnd NetplayPlatform::wait_key_down(std::uint32_t ticks) {
    const std::uint32_t pause = pauses_++;
    for (std::uint32_t step = 0;; ++step) {
        const net::PauseBid ours = own_bid(pause, step);
        lockstep_.send(ours);
        auto answer = lockstep_.wait_bid(pause, step, polls());
        if (auto* stopped = std::get_if<net::MatchStop>(&answer)) {
            stop(*stopped);
        }
        const net::PauseBid& theirs = std::get<net::PauseBid>(answer);
        std::vector<platform::KeyPress> ours_pressed;
        std::vector<platform::KeyPress> theirs_pressed;
        if (ours.kind == net::BidKind::key) {
            ours_pressed.push_back(ours.press);
        }
        if (theirs.kind == net::BidKind::key) {
            theirs_pressed.push_back(theirs.press);
        }
        const std::vector<platform::KeyPress> keys = in_order(ours_pressed, theirs_pressed);
        if (!keys.empty()) {
            // The first ends the pause; the other side's, pressed at once, waits in the queue.
            session_.key_down(keys.front(), session::Moment::in_pause);
            for (std::size_t i = 1; i < keys.size(); ++i) {
                session_.key_down(keys[i], session::Moment::outside_pause);
            }
            return platform::WaitEnd::key_down;
        }
        if (ours.kind == net::BidKind::exhausted && theirs.kind == net::BidKind::exhausted) {
            if (ticks == 0) {
                return platform::WaitEnd::quit; // no key will ever come from either side
            }
            virtual_seconds_ += ticks / platform::CLOCK_TICKS_PER_SECOND;
            return platform::WaitEnd::timeout;
        }
    }
}

platform::Flow NetplayPlatform::let_time_pass(double seconds) {
    virtual_seconds_ += seconds;
    session_.time_passes(seconds);
    if (net_.real_time) {
        std::this_thread::sleep_until(started_ +
                                      std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(virtual_seconds_)));
    }
    return platform::Flow::go_on;
}

void NetplayPlatform::report_figures() {
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    const net::WaitFigures& figures = lockstep_.figures();
    const double minutes = seconds / 60.0;
    const auto per_second = [seconds](std::uint64_t bytes) {
        return seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds) : 0;
    };
    char line[256];
    std::snprintf(line, sizeof line,
                  "match over at frame %llu after %.1f s: input delay %d, %llu stalls (%.1f a "
                  "minute), longest wait %lld ms; %llu bytes/s sent, %llu received",
                  static_cast<unsigned long long>(polls()), seconds, lockstep_.delay(),
                  static_cast<unsigned long long>(figures.stalls),
                  minutes > 0 ? static_cast<double>(figures.stalls) / minutes : 0.0,
                  static_cast<long long>(figures.longest.count() / 1000),
                  static_cast<unsigned long long>(per_second(lockstep_.link().bytes_sent())),
                  static_cast<unsigned long long>(per_second(lockstep_.link().bytes_received())));
    report(line);
}

void NetplayPlatform::close_display() {
    if (!ended_) {
        ended_ = true;
        session_.finish();
        report_figures();
        lockstep_.close();
    }
    screen().fill_all(0);
}

std::unique_ptr<platform::Platform> make_netplay_platform(const session::BackendOptions& options,
                                                          session::net::NetplayOptions net) {
    return std::make_unique<NetplayPlatform>(options, std::move(net));
}

} // namespace klot::backends
