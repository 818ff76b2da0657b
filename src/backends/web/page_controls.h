#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "backends/live/gamepad_input.h"
#include "platform/pc_keys.h"

namespace klot::backends {

// What a browser's pad shows at one look: the standard mapping's buttons and left stick.
struct PadReading {
    int index = 0; // the browser's number for the pad, kept while it stays connected
    bool up = false;
    bool down = false;
    int stick_y = 0; // -32768 to 32767, negative is up
    bool south = false;
    bool menu = false; // Start or Back
};

// The page's touch zones and pads, read with the desktop's pad rules: each side's controls
// give its paddle keys, a press when held and then the keyboard's repeats. The first pad
// plays left and the next right; one plugged in while a side is free takes it, and a pad
// that goes away frees its side with nothing left held.
class PageControls {
  public:
    PageControls();

    // A zone of the screen is touched or let go: side 0 left, 1 right.
    void touch(int side, bool up, bool held, std::uint32_t now_ms);
    // The pads connected now; those missing have gone away.
    void read_pads(const std::vector<PadReading>& readings, std::uint32_t now_ms);
    // The pads connected before these controls began: what they hold now was pressed for
    // something else (the start screen's choice) and presses nothing until let go.
    void take_over_pads(const std::vector<PadReading>& readings);
    // Presses due by now, oldest first; repeats wait while the game has keys to read.
    void collect(std::uint32_t now_ms, bool queue_empty, std::deque<platform::KeyPress>& out);

  private:
    struct Pad {
        int index;
        int side; // -1 while two others play
        PadReading last;
        PadControls controls;
    };

    void arrive(const PadReading& reading, std::uint32_t now_ms);
    int free_side() const;

    std::vector<PadControls> touch_;
    std::vector<Pad> pads_;
};

} // namespace klot::backends
