#include "session/waits.h"

#include <algorithm>

namespace klot::session {

namespace {
constexpr Host::Seconds PLAYED_PAUSE{PLAYED_PAUSE_SECONDS};
} // namespace

Waits::Waits(Session& session, Host& host, bool script_plays)
    : session_(session), host_(host), script_plays_(script_plays) {}

platform::WaitEnd Waits::wait_key_down(std::uint32_t ticks) {
    const Host::Seconds limit =
        ticks > 0 ? host_.now() + Host::Seconds{ticks / platform::CLOCK_TICKS_PER_SECOND}
                  : Host::NEVER;
    if (std::optional<platform::WaitEnd> end = play_pause()) {
        return *end;
    }
    return session_.computer_serves() ? wait_for_computer_serve(limit) : wait_for_person(limit);
}

bool Waits::key_down(const platform::KeyPress& press) {
    return keys_.key_down(session_, press, script_plays_);
}

bool Waits::hold_while_held() {
    if (!host_.held()) {
        return false;
    }
    host_.hold_begins();
    while (host_.held() && !host_.quitting()) {
        host_.wait_for_events(Host::NEVER);
    }
    host_.hold_ends();
    return true;
}

void Waits::sleep_until(Host::Seconds until) {
    while (!host_.quitting() && host_.now() < until) {
        host_.wait_for_events(until);
    }
}

// A watched script shows its picture a moment; then its lines play up to the next key line
// (a signal ends the pause first). Nothing when no line ends it: the script has played out.
std::optional<platform::WaitEnd> Waits::play_pause() {
    if (script_plays_ && host_.live()) {
        sleep_until(host_.now() + PLAYED_PAUSE);
        if (host_.quitting()) {
            return platform::WaitEnd::quit;
        }
    }
    return wait_end_of(session_.run_pause());
}

// When the computer plays both paddles it serves after a moment, unless a person's key or the
// limit ends the pause first; with nobody at a keyboard, the moment simply passes.
platform::WaitEnd Waits::wait_for_computer_serve(Host::Seconds limit) {
    const Host::Seconds serve =
        std::min(limit, host_.now() + Host::Seconds{COMPUTER_SERVE_PAUSE_SECONDS});
    platform::WaitEnd end = platform::WaitEnd::timeout;
    if (host_.live()) {
        end = wait_live_key_down(serve);
    } else {
        sleep_until(serve);
    }
    if (end != platform::WaitEnd::timeout || limit <= serve) {
        return end;
    }
    session_.computer_serve();
    return platform::WaitEnd::key_down;
}

// A played-out script leaves a person nothing to press but Escape: unless the host stays for
// them, the wait goes on as without a keyboard.
platform::WaitEnd Waits::wait_for_person(Host::Seconds limit) {
    if (host_.live() && (!script_plays_ || host_.stays_after_script())) {
        return wait_live_key_down(limit);
    }
    return wait_without_person(limit);
}

// Without a keyboard, redirected input plays its keys now, so the pause must not hold it up;
// else only the limit ends the wait, and without one no key will ever come.
platform::WaitEnd Waits::wait_without_person(Host::Seconds limit) {
    if (host_.reads_redirected_input()) {
        return platform::WaitEnd::key_down;
    }
    if (limit == Host::NEVER) {
        return platform::WaitEnd::quit;
    }
    sleep_until(limit);
    return platform::WaitEnd::timeout;
}

platform::WaitEnd Waits::wait_live_key_down(Host::Seconds limit) {
    keys_.pause_begins();
    host_.take_arrived(); // keys typed ahead of the pause but not yet handed over end it
    platform::WaitEnd end = platform::WaitEnd::timeout;
    while (host_.now() < limit || host_.held()) {
        if (host_.quitting() || keys_.pressed_in_pause()) {
            end = host_.quitting() ? platform::WaitEnd::quit : platform::WaitEnd::key_down;
            break;
        }
        if (host_.held()) {
            const Host::Seconds start = host_.now();
            hold_while_held(); // the machine's time stands still meanwhile
            limit = limit == Host::NEVER ? limit : limit + (host_.now() - start);
            continue;
        }
        host_.wait_for_events(limit);
    }
    keys_.pause_ends();
    return end;
}

} // namespace klot::session
