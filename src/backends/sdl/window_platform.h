#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "backends/live/key_pairing.h"
#include "backends/sdl/gamepads.h"
#include "backends/sdl/program_window.h"
#include "backends/sdl/window_display.h"
#include "backends/sdl/window_sound.h"
#include "session/backend_options.h"
#include "session/net/match_side.h"
#include "session/net/rollback.h"
#include "session/session.h"
#include "session/waits.h"

namespace klot::backends {

// The host in a desktop window: the screen in an SDL window, the keyboard from its key
// events, the bell through SDL audio, and machine time following the wall clock.
class WindowPlatform final : public platform::Platform, private session::Host {
  public:
    explicit WindowPlatform(session::BackendOptions options);
    ~WindowPlatform() override;
    WindowPlatform(const WindowPlatform&) = delete;
    WindowPlatform& operator=(const WindowPlatform&) = delete;

    bool open_display() override;
    void close_display() override;
    platform::WaitEnd wait_key_down(std::uint32_t ticks) override;
    platform::Flow let_time_pass(double seconds) override;
    platform::TimeOfDay time_of_day() override;
    void bell() override;
    platform::InputSource input_source() override;
    std::optional<std::uint8_t> read_input_byte() override;
    // A networked match that guesses keeps a snapshot of each frame it may play again.
    void drive(platform::RunSteps& run) override;
    std::any host_state() override;
    void restore_host_state(const std::any& state) override;
    // The display is gone: writes the recording and ends the run through display_lost,
    // without touching the display.
    void display_went_away();

  protected:
    platform::Flow deliver_due_events() override;

  private:
    using Clock = std::chrono::steady_clock;

    // Handles every event that has arrived, without waiting.
    void pump_events();
    // What follows the events handled: signals, keys whose character never came, pads, the
    // presses made, the title.
    void after_events();
    // Sleeps until the time given, waking for events, presents that fall due and keys whose
    // character is late; returns early only when the program is to end.
    void sleep_until(Clock::time_point until);
    // One wait of a sleep: for an event, a present falling due or a key's character.
    void wait_step(Clock::time_point until);
    // Waits for one event until the time given; handles it. False when none came.
    bool wait_event(Clock::time_point until);
    void handle_event(const SDL_Event& event);
    void handle_window_event(const SDL_WindowEvent& event);
    void handle_key_down(const SDL_KeyboardEvent& event);
    bool window_hotkey(const SDL_KeyboardEvent& event);
    // The PC's Pause key, and the window hidden or minimised, freeze the machine until the
    // next key press, which the game does not get.
    void begin_pause();
    void end_pause(std::uint32_t time_ms);
    // While paused: waits, showing the window, until the pause ends or the program is to end.
    void hold_while_paused();
    bool text_dropped(std::uint32_t time_ms) const;
    void update_title();
    // A few words after the title for a while (where a screenshot went).
    void show_note(std::string note);
    // The host the waits run on: the wall clock, the window's events, its own pause.
    Seconds now() override { return Clock::now().time_since_epoch(); }
    void wait_for_events(Seconds until) override;
    bool quitting() const override { return quit_; }
    bool held() const override { return paused_; }
    void hold_begins() override;
    void hold_ends() override;
    // F1: the help over the picture, the game held as Pause holds it until the next key.
    void ask_for_help();
    void settle_keys(); // a key-down waiting for its character has it, or has waited enough
    void deliver_presses();
    // Presses of the pads that fell due, and the sides in the title when they change.
    void update_gamepads();
    void deliver(const platform::KeyPress& press);
    // A networked match: the barrier runs the frame with this side's keys since the last.
    platform::Flow run_match_frame();
    // This side's keys since the last frame's, as many as one frame sends.
    session::net::OwnInput take_own_input();
    // A frame of a match that guesses: played at once on the other side's keys as known or
    // guessed, or not taken when a guess proved wrong and the run goes back first.
    platform::Flow guess_match_frame();
    // A pause of a match that guesses starts on settled frames only: nothing when it may
    // begin, else how the wait ends (not taken when the run goes back first).
    std::optional<platform::WaitEnd> settle_match_pause();
    platform::WaitEnd wait_match_pause(std::uint32_t ticks);
    // The match is made: its first inputs go out, and a match that guesses keeps snapshots.
    void begin_match();
    // A match that guesses and stops before its end was settled records what it played on
    // its guesses, so that its recording replays to the state it stopped in.
    void keep_guessed_lines();
    // What the window does while it waits for the other side: it stays alive, says why it
    // stands, and gives the wait up once it is closed.
    bool while_waiting(Clock::duration waited);
    void done_waiting();
    // A host's window waits, open and alive, for the joiner; quit_ when it was given up.
    void await_joiner();

    platform::Flow flow() const { return quit_ ? platform::Flow::quit : platform::Flow::go_on; }
    // The earliest of until, the next present, and the end of a key's wait for its character.
    Clock::time_point wake_time(Clock::time_point until);

    session::BackendOptions options_;
    std::shared_ptr<ProgramWindow> window_; // shared with the screens before and after the run
    WindowDisplay& display_;
    bool shown_ = false; // the run shows in the window: its sound, pads and keys are open
    WindowSound sound_;

    session::Session session_;
    KeyPairing pairing_;
    Gamepads gamepads_;
    session::Waits waits_;
    bool quit_ = false;

    std::optional<Clock::time_point> deadline_; // when the machine time passed so far is due

    bool paused_ = false;
    bool help_asked_ = false; // the pause shows the help once the game stands still
    std::optional<platform::Framebuffer> under_help_; // the picture the help is drawn over
    std::optional<std::uint32_t> resumed_at_ms_;      // the key that ended the last pause
    std::optional<session::SpeedSteps> speed_seen_;
    Clock::time_point speed_note_until_{};
    std::string note_; // where a screenshot went, or why it did not
    Clock::time_point note_until_{};
    std::vector<platform::KeyPress> own_keys_; // this side's live keys, not yet sent
    bool waiting_shown_ = false;               // the title says the other player keeps us waiting
    bool awaiting_ = false; // a host's window waits for its joiner: no game runs yet
    session::net::Rollback rollback_;
    bool settled_end_ = false; // a match that guesses ended at a frame both sides settled
};

} // namespace klot::backends
