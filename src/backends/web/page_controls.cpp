/*
 * Shares two sides between touch zones and pads, and turns changes in what is held into calls on
 * each side's PadControls. read_pads compares each reading with the pad's last one, and collect
 * then gathers the key presses that are due. Touch and pads have separate controls, so both can
 * play the same side.
 */
#include "backends/web/page_controls.h"

#include <algorithm>

#include "backends/pad_sides.h"

namespace klot::backends {

namespace {

void apply(PadControls& controls, const PadReading& was, const PadReading& now,
           std::uint32_t now_ms) {
    // Directions are passed on when they change; serve and menu below get their state at every
    // reading.
    if (now.up != was.up) {
        controls.dpad(true, now.up, now_ms);
    }
    if (now.down != was.down) {
        controls.dpad(false, now.down, now_ms);
    }
    if (now.stick_y != was.stick_y) {
        controls.stick(now.stick_y, now_ms);
    }
    controls.serve(now.south);
    controls.menu(now.menu, now_ms);
}

} // namespace

PageControls::PageControls() : touch_{controls_for_side(0), controls_for_side(1)} {}

void PageControls::touch(int side, bool up, bool held, std::uint32_t now_ms) {
    // Any other side is ignored, as side is the index into touch_.
    if (side == 0 || side == 1) {
        touch_[static_cast<std::size_t>(side)].dpad(up, held, now_ms);
    }
}

void PageControls::read_pads(const std::vector<PadReading>& readings, std::uint32_t now_ms) {
    const auto gone = [&readings](const Pad& pad) {
        return std::none_of(readings.begin(), readings.end(),
                            [&pad](const PadReading& r) { return r.index == pad.index; });
    };
    // Whatever a pad that went away held is let go; presses already made stay made.
    pads_.erase(std::remove_if(pads_.begin(), pads_.end(), gone), pads_.end());
    // Runs after the removal and before new pads arrive, so a waiting pad gets a freed side ahead
    // of a newcomer. Its blank last reading makes a direction already held count as a change in
    // the loop below.
    for (Pad& pad : pads_) {
        if (pad.side < 0) {
            pad.side = free_side(); // a third pad waited for a side
            if (pad.side >= 0) {
                pad.controls = controls_for_side(pad.side);
                pad.last = PadReading{pad.index};
            }
        }
    }
    for (const PadReading& reading : readings) {
        const auto it = std::find_if(pads_.begin(), pads_.end(), [&reading](const Pad& pad) {
            return pad.index == reading.index;
        });
        if (it == pads_.end()) {
            arrive(reading, now_ms);
        } else if (it->side >= 0) {
            apply(it->controls, it->last, reading, now_ms);
            it->last = reading;
        }
    }
}

// A pad held as it arrives counts from then: its buttons are read as pressed now.
void PageControls::arrive(const PadReading& reading, std::uint32_t now_ms) {
    const int side = free_side();
    // A pad without a side still needs controls, so it borrows side 0's; read_pads replaces them
    // once a side is free.
    Pad pad{reading.index, side, PadReading{reading.index}, controls_for_side(std::max(side, 0))};
    if (side >= 0) {
        apply(pad.controls, pad.last, reading, now_ms);
        pad.last = reading;
    }
    pads_.push_back(pad);
}

// Storing the reading as the last one hides held directions from apply, but serve is passed on
// regardless and needs its own call. No entry is looked up first, so this must run before the
// first read_pads.
void PageControls::take_over_pads(const std::vector<PadReading>& readings) {
    for (const PadReading& reading : readings) {
        const int side = free_side();
        Pad pad{reading.index, side, reading, controls_for_side(std::max(side, 0))};
        if (reading.south) {
            pad.controls.serve_held_before();
        }
        pads_.push_back(pad);
    }
}

// Tries left before right; -1 means both are taken.
int PageControls::free_side() const {
    for (int side = 0; side < 2; ++side) {
        if (std::none_of(pads_.begin(), pads_.end(),
                         [side](const Pad& pad) { return pad.side == side; })) {
            return side;
        }
    }
    return -1;
}

void PageControls::collect(std::uint32_t now_ms, bool queue_empty,
                           std::deque<platform::KeyPress>& out) {
    for (PadControls& controls : touch_) {
        controls.collect(now_ms, queue_empty, out);
    }
    for (Pad& pad : pads_) {
        if (pad.side >= 0) {
            // Presses already in out, from touch or an earlier pad, also count as keys waiting.
            pad.controls.collect(now_ms, queue_empty && out.empty(), out);
        }
    }
}

} // namespace klot::backends
