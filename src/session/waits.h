#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "session/session.h"

namespace klot::session {

// How long a script's pause stays on a watched screen before its key line plays.
constexpr double PLAYED_PAUSE_SECONDS = 0.5;

// What a host gives the waits of a run: its clock, a sleep that handles the live events that
// come meanwhile, and what those events asked for. No policy lives in a host.
class Host {
  public:
    using Seconds = std::chrono::duration<double>; // on the host's own clock
    static constexpr Seconds NEVER = Seconds::max();

    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    virtual ~Host() = default;

    virtual Seconds now() = 0;
    // Sleeps until the time given (NEVER: as long as it likes) or until live events came,
    // which it handles; it may return early.
    virtual void wait_for_events(Seconds until) = 0;
    // Hands over the key-downs that came before the pause and are not delivered yet.
    virtual void take_arrived() {}
    // The run is to end: a closed window, a signal, Escape while a script plays.
    virtual bool quitting() const = 0;
    // The host's own pause (the Pause key, a hidden window): the machine stands still.
    virtual bool held() const { return false; }
    // The machine stands still from the one to the other, while held: what the host shows over
    // the game's picture meanwhile (the help), it takes back before the game goes on.
    virtual void hold_begins() {}
    virtual void hold_ends() {}
    // A person watches the screen and has a keyboard; without one a redirected standard
    // input stands in for the keys, and nothing is shown.
    virtual bool live() const { return true; }
    // The key polls read a redirected standard input, whose keys are there at once.
    virtual bool reads_redirected_input() { return false; }
    // Whether a script that has played out leaves the run to the person, who ends it (a window
    // shows its last picture until closed); else it ends as on the command line.
    virtual bool stays_after_script() const { return true; }
};

// What a pause, a key-down and a typed-ahead key mean, once for every host: the game waits
// for a key; the script's key line, the computer's serve, a person's key or the time limit
// ends the wait; a live key-down ends a pause or is typed ahead.
class Waits {
  public:
    Waits(Session& session, Host& host, bool script_plays);

    // The game waits for a key-down, or for ticks of the PC clock when ticks > 0.
    platform::WaitEnd wait_key_down(std::uint32_t ticks);
    // A key-down from the host's keyboard: while a script plays only Escape counts (true: it
    // ends the run); otherwise the first of a pause ends it and every other is typed ahead.
    bool key_down(const platform::KeyPress& press);
    // While the host holds the machine: waits until it lets go or the run is to end. True
    // when it held, so that the host's machine time starts afresh.
    bool hold_while_held();

  private:
    void sleep_until(Host::Seconds until);
    std::optional<platform::WaitEnd> play_pause();
    platform::WaitEnd wait_for_computer_serve(Host::Seconds limit);
    platform::WaitEnd wait_for_person(Host::Seconds limit);
    platform::WaitEnd wait_without_person(Host::Seconds limit);
    platform::WaitEnd wait_live_key_down(Host::Seconds limit);

    Session& session_;
    Host& host_;
    LiveKeys keys_;
    bool script_plays_;
};

} // namespace klot::session
