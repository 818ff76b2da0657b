#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/pc_keys.h"

namespace klot::backends {

// A stick's axis read as one direction with a dead zone and hysteresis: it counts as pushed
// past half of its travel and as let go only below a third, so a resting or wobbling stick
// does not chatter.
class StickDirection {
  public:
    static constexpr int PRESS_AT = 16384;   // of 32767
    static constexpr int RELEASE_AT = 10923; // a third

    // The axis moved: value from -32768 to 32767, sign as the direction wants it.
    bool update(int value);
    bool pushed() const { return pushed_; }
    void release() { pushed_ = false; }

  private:
    bool pushed_ = false;
};

// One direction of a paddle held on a pad: one press when it starts, then presses at the
// keyboard's repeat pace while it stays held, as a held key gives.
class HeldDirection {
  public:
    static constexpr std::uint32_t REPEAT_DELAY_MS = 250;
    static constexpr std::uint32_t REPEAT_EVERY_MS = 50;

    // A release before the first press was taken keeps that press: a tap counts, however short.
    void set(bool held, std::uint32_t now_ms);
    // Let go with nothing left due (the pad went away).
    void drop();
    bool held() const { return since_.has_value(); }
    // Whether a press is due by now: the first at once, repeats only while queue_empty, so
    // that a held stick never piles presses up ahead of the game.
    bool take_press(std::uint32_t now_ms, bool queue_empty);
    std::optional<std::uint32_t> next_press_time() const;

  private:
    std::optional<std::uint32_t> since_;
    std::uint32_t first_ms_ = 0;
    std::uint32_t next_ms_ = 0;
    bool first_due_ = false;
};

// What a pad does for one side of the court, read from its buttons and stick: up and down
// as the side's paddle keys, the south button as a key that serves, and Start or Back held
// for HOLD_TO_END_MS as Escape, so that a bump does not end a match. On the start screen the
// east button is Escape at once, the way back a page.
class PadControls {
  public:
    static constexpr std::uint32_t HOLD_TO_END_MS = 1000;

    PadControls(platform::Key up_key, platform::Key down_key) : keys_{up_key, down_key} {}

    void dpad(bool up, bool held, std::uint32_t now_ms);
    void stick(int y_value, std::uint32_t now_ms); // negative is up, as SDL reads it
    void serve(bool held);
    // The south button was down before these controls began: that press was for something else.
    void serve_held_before() { serve_held_ = true; }
    void menu(bool held, std::uint32_t now_ms);
    // Start or Back was down before these controls began: it ends nothing until let go.
    void menu_held_before();
    void back(bool held);
    // The east button was down before these controls began.
    void back_held_before() { back_held_ = true; }
    // Everything is let go at once (the pad went away, the window lost the keyboard).
    void release_all();

    // Presses due by now, oldest first.
    void collect(std::uint32_t now_ms, bool queue_empty, std::deque<platform::KeyPress>& out);
    // When collect has something to do next, if ever.
    std::optional<std::uint32_t> next_time() const;

  private:
    void update_direction(int index, std::uint32_t now_ms);

    platform::Key keys_[2];
    bool dpad_[2] = {false, false};
    StickDirection stick_[2];
    HeldDirection held_[2];
    bool serve_held_ = false;
    bool serve_due_ = false;
    bool back_held_ = false;
    bool back_due_ = false;
    std::optional<std::uint32_t> menu_since_;
    bool menu_fired_ = false;
};

} // namespace klot::backends
