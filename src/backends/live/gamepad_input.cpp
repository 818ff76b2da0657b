/*
 * Turns the held state of a pad's controls into key presses. The setters record what is held and
 * latch new presses; collect then moves what is due into the key queue, and next_time tells when
 * something next falls due. Directions repeat while held, serve and back give one key per press,
 * and menu gives Escape only after a long hold. Times are 32-bit milliseconds that may wrap
 * around.
 */
#include "backends/live/gamepad_input.h"

namespace klot::backends {

namespace {
constexpr platform::Key SERVE_KEY{32, 57}; // space: any key serves, and space means nothing else
constexpr platform::Key END_KEY{27, 1};    // Escape
} // namespace

bool StickDirection::update(int value) {
    // The last answer picks the threshold: PRESS_AT begins a push and RELEASE_AT decides whether
    // it lasts.
    pushed_ = pushed_ ? value >= RELEASE_AT : value >= PRESS_AT;
    return pushed_;
}

void HeldDirection::set(bool held, std::uint32_t now_ms) {
    // Reports of an unchanged state must not restart the repeat delay.
    if (held == this->held()) {
        return;
    }
    if (!held) {
        since_.reset(); // a first press not yet taken stays due, as a tap between two looks
        return;
    }
    since_ = now_ms;
    first_due_ = true;
    first_ms_ = now_ms;
    next_ms_ = now_ms + REPEAT_DELAY_MS;
}

// Unlike a release through set, this also discards a first press not yet taken.
void HeldDirection::drop() {
    since_.reset();
    first_due_ = false;
}

bool HeldDirection::take_press(std::uint32_t now_ms, bool queue_empty) {
    // The first press is handed out even when keys are waiting; repeats are held back by a queue
    // that is not empty.
    if (first_due_) {
        first_due_ = false;
        return true;
    }
    // The signed difference keeps the order right across the wrap: with next at 4294967291 and now
    // at 5 it is 10, so the repeat is due.
    if (!since_ || static_cast<std::int32_t>(now_ms - next_ms_) < 0) {
        return false;
    }
    next_ms_ = now_ms + REPEAT_EVERY_MS; // a skipped repeat is not made up for later
    return queue_empty;
}

std::optional<std::uint32_t> HeldDirection::next_press_time() const {
    if (first_due_) {
        return first_ms_;
    }
    if (!since_) {
        return std::nullopt;
    }
    return next_ms_;
}

void PadControls::dpad(bool up, bool held, std::uint32_t now_ms) {
    const int index = up ? 0 : 1;
    dpad_[index] = held;
    update_direction(index, now_ms);
}

void PadControls::stick(int y_value, std::uint32_t now_ms) {
    // Index 0 is up and takes the negated value, so a negative y pushes up and a positive one
    // down.
    stick_[0].update(-y_value);
    stick_[1].update(y_value);
    update_direction(0, now_ms);
    update_direction(1, now_ms);
}

void PadControls::update_direction(int index, std::uint32_t now_ms) {
    // Pad and stick share one held state, so letting go of one while the other still holds neither
    // ends the press nor starts a new one.
    held_[index].set(dpad_[index] || stick_[index].pushed(), now_ms);
}

void PadControls::serve(bool held) {
    // Latched on the change to held, so a tap that ends before the next collect still gives its
    // key, and holding on gives no second one.
    serve_due_ = serve_due_ || (held && !serve_held_);
    serve_held_ = held;
}

void PadControls::menu(bool held, std::uint32_t now_ms) {
    if (!held) {
        menu_since_.reset();
        menu_fired_ = false;
    } else if (!menu_since_) {
        menu_since_ = now_ms;
    }
}

void PadControls::menu_held_before() {
    // Counts as a hold that has already fired, so Escape needs a release and a fresh hold.
    menu_since_ = 0;
    menu_fired_ = true;
}

void PadControls::back(bool held) {
    back_due_ = back_due_ || (held && !back_held_);
    back_held_ = held;
}

void PadControls::release_all() {
    for (int i = 0; i < 2; ++i) {
        dpad_[i] = false;
        stick_[i].release();
        held_[i].drop();
    }
    serve_held_ = serve_due_ = false;
    back_held_ = back_due_ = false;
    menu(false, 0);
}

void PadControls::collect(std::uint32_t now_ms, bool queue_empty,
                          std::deque<platform::KeyPress>& out) {
    if (serve_due_) {
        serve_due_ = false;
        out.push_back({SERVE_KEY});
    }
    if (back_due_) {
        back_due_ = false;
        out.push_back({END_KEY});
    }
    for (int i = 0; i < 2; ++i) {
        if (held_[i].take_press(now_ms, queue_empty)) {
            out.push_back({keys_[i]});
        }
    }
    // Unsigned subtraction gives the time held even across the wrap, and the fired mark limits a
    // hold to one Escape.
    if (menu_since_ && !menu_fired_ && now_ms - *menu_since_ >= HOLD_TO_END_MS) {
        menu_fired_ = true;
        out.push_back({END_KEY});
    }
}

std::optional<std::uint32_t> PadControls::next_time() const {
    std::optional<std::uint32_t> next;
    auto consider = [&next](std::optional<std::uint32_t> time) {
        if (time && (!next || static_cast<std::int32_t>(*time - *next) < 0)) {
            next = time;
        }
    };
    consider(held_[0].next_press_time());
    consider(held_[1].next_press_time());
    // A hold that has fired sets no time, or its past moment would keep being reported as the next
    // one.
    if (menu_since_ && !menu_fired_) {
        consider(*menu_since_ + HOLD_TO_END_MS);
    }
    return next;
}

} // namespace klot::backends
