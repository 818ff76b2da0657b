#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "backends/live/gamepad_input.h"

namespace klot::backends {

// The game controllers that play: the first one connected takes the left paddle (or, swapped,
// the right), the next the other; one connected while a side is free takes it (the side it had
// before, if that is free). A pad that goes away frees its side, with nothing left held.
class Gamepads {
  public:
    Gamepads() = default;
    ~Gamepads();
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // Starts SDL's game controller support; pads already connected arrive as events. The
    // first pad takes the right paddle when first_right, the next one the left; east_goes_back
    // makes the east button Escape, for the start screen.
    void open(bool first_right = false, bool east_goes_back = false);
    void close();

    // Handles a pad's event; false for any other event.
    bool handle(const SDL_Event& event, std::uint32_t now_ms);
    // Makes the presses due by now; repeats wait while the game has keys to read.
    void update(std::uint32_t now_ms, bool queue_empty);
    std::optional<platform::KeyPress> next();
    // When update has something to do next, if ever.
    std::optional<std::uint32_t> next_time() const;
    // Lets go of everything held (the window lost the keyboard).
    void release_all();

    // "left: pad 1, right: keyboard", once after the sides have changed.
    std::optional<std::string> take_sides_change();

  private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        SDL_JoystickGUID guid{};
        int number = 0;
        int side = -1; // 0 left, 1 right, -1 none (two others play)
        PadControls controls;
    };
    struct Remembered {
        SDL_JoystickGUID guid;
        int number;
        int side;
    };

    void add(int device_index);
    void remove(SDL_JoystickID id);
    Pad* find(SDL_JoystickID id);
    int free_side(const SDL_JoystickGUID& guid, int& number);
    std::string sides_note() const;

    bool opened_ = false;
    int first_side_ = 0;
    bool east_goes_back_ = false;
    std::vector<Pad> pads_;
    std::vector<Remembered> remembered_;
    int next_number_ = 1;
    std::deque<platform::KeyPress> presses_;
    bool sides_changed_ = false;
};

} // namespace klot::backends
