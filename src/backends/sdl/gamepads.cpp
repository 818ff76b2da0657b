/*
 * Turns SDL controller events into key presses for the two paddles. handle() opens and closes pads
 * as they come and go and passes buttons and the left stick to the controls of a pad that has a
 * side; update() gathers the presses due into one shared queue, and next() takes them from its
 * front. A side freed by one pad goes to a waiting one, and what the departed pad had is
 * remembered for its return.
 */
#include "backends/sdl/gamepads.h"

#include <algorithm>
#include <cstring>

#include "backends/pad_sides.h"

namespace klot::backends {

namespace {

bool same_guid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b) {
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

// Compares times across the wrap of the 32-bit millisecond count: 0xFFFFFFF0 is before 0x10, as
// the difference is 0xFFFFFFE0, -32 when signed. It holds for times less than 2^31 ms apart, about
// 24 days.
bool before(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) < 0;
}

// The buttons down as a pad is opened were pressed for something else (the start screen's
// choice, the Start that ended a match): they act only once let go and pressed again.
void held_before(SDL_GameController* controller, PadControls& controls) {
    if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_A) != 0) {
        controls.serve_held_before();
    }
    if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_B) != 0) {
        controls.back_held_before();
    }
    if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_START) != 0 ||
        SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_BACK) != 0) {
        controls.menu_held_before();
    }
}

} // namespace

Gamepads::~Gamepads() {
    close();
}

void Gamepads::open(bool first_right, bool east_goes_back) {
    first_side_ = first_right ? 1 : 0;
    east_goes_back_ = east_goes_back;
    // A second open() only changes the settings. SDL counts subsystem starts, so one start is
    // paired with the one quit in close(); after a failed start opened_ stays false and the next
    // open() tries again.
    if (!opened_) {
        opened_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
}

void Gamepads::close() {
    // Controllers are closed while their subsystem still runs. A second close() finds no pads and
    // opened_ false, so the destructor may follow an explicit one.
    for (Pad& pad : pads_) {
        SDL_GameControllerClose(pad.controller);
    }
    pads_.clear();
    presses_.clear();
    if (opened_) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        opened_ = false;
    }
}

bool Gamepads::handle(const SDL_Event& event, std::uint32_t now_ms) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        // An added event carries a device index, a removed one an instance id, which is what
        // find() and remove() compare.
        add(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        remove(event.cdevice.which);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (Pad* pad = find(event.cbutton.which); pad != nullptr && pad->side >= 0) {
            const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
            switch (event.cbutton.button) {
            case SDL_CONTROLLER_BUTTON_DPAD_UP:
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
                pad->controls.dpad(event.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_UP, down,
                                   now_ms);
                break;
            case SDL_CONTROLLER_BUTTON_A:
                pad->controls.serve(down);
                break;
            case SDL_CONTROLLER_BUTTON_B:
                if (east_goes_back_) {
                    pad->controls.back(down);
                }
                break;
            case SDL_CONTROLLER_BUTTON_START:
            case SDL_CONTROLLER_BUTTON_BACK:
                pad->controls.menu(down, now_ms);
                break;
            default:
                break;
            }
        }
        return true;
    case SDL_CONTROLLERAXISMOTION:
        if (Pad* pad = find(event.caxis.which);
            pad != nullptr && pad->side >= 0 && event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            pad->controls.stick(event.caxis.value, now_ms);
        }
        return true;
    default:
        return false;
    }
}

void Gamepads::add(int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (id < 0 || find(id) != nullptr) {
        return; // reported twice: once at start-up, once as it was found
    }
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (controller == nullptr) {
        return;
    }
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(device_index);
    int number = 0;
    const int side = free_side(guid, number);
    // A waiting pad gets the left side's controls as a filler: handle() and update() skip it, and
    // remove() replaces them once it has a side.
    pads_.push_back({controller, id, guid, number, side, controls_for_side(std::max(side, 0))});
    held_before(controller, pads_.back().controls);
    sides_changed_ = true;
}

// The side for a pad just connected, and its number: what it had before when that side is
// free, else the first free side with a number of its own; -1 when two others play.
int Gamepads::free_side(const SDL_JoystickGUID& guid, int& number) {
    auto taken = [this](int side) {
        return std::any_of(pads_.begin(), pads_.end(),
                           [side](const Pad& pad) { return pad.side == side; });
    };
    // Pads of one model can share a GUID, so an entry whose side is in use is passed over and a
    // later one may still fit. A used entry is erased, so it serves one pad only.
    for (auto it = remembered_.begin(); it != remembered_.end(); ++it) {
        if (same_guid(it->guid, guid) && !taken(it->side)) {
            number = it->number;
            const int side = it->side;
            remembered_.erase(it);
            return side;
        }
    }
    number = next_number_++;
    // With pads 1 and 2 playing, a third of another model gets number 3 and -1. If pad 1 then
    // leaves, the third takes its side, and pad 1 comes back as number 4, waiting.
    for (const int side : {first_side_, 1 - first_side_}) {
        if (!taken(side)) {
            return side;
        }
    }
    return -1;
}

void Gamepads::remove(SDL_JoystickID id) {
    const auto it =
        std::find_if(pads_.begin(), pads_.end(), [id](const Pad& pad) { return pad.id == id; });
    if (it == pads_.end()) {
        return;
    }
    // Whatever it held is let go: nothing repeats on, and presses already made stay made.
    if (it->side >= 0) {
        remembered_.push_back({it->guid, it->number, it->side});
    }
    // Copied out first, since the erase below invalidates the iterator.
    const int freed = it->side;
    SDL_GameControllerClose(it->controller);
    pads_.erase(it);
    // pads_ keeps the order of connection, so the pad waiting longest comes first. A removed pad
    // that had no side frees none.
    auto waiting =
        std::find_if(pads_.begin(), pads_.end(), [](const Pad& p) { return p.side < 0; });
    if (freed >= 0 && waiting != pads_.end()) {
        waiting->side = freed; // a third pad waited for a side
        waiting->controls = controls_for_side(freed);
    }
    sides_changed_ = true;
}

// The pointer is good only until pads_ next grows or shrinks.
Gamepads::Pad* Gamepads::find(SDL_JoystickID id) {
    for (Pad& pad : pads_) {
        if (pad.id == id) {
            return &pad;
        }
    }
    return nullptr;
}

void Gamepads::update(std::uint32_t now_ms, bool queue_empty) {
    for (Pad& pad : pads_) {
        if (pad.side >= 0) {
            // presses_ is looked at afresh for each pad, so a press just collected from one holds
            // back the next pad's repeats too.
            pad.controls.collect(now_ms, queue_empty && presses_.empty(), presses_);
        }
    }
}

std::optional<platform::KeyPress> Gamepads::next() {
    if (presses_.empty()) {
        return std::nullopt;
    }
    platform::KeyPress press = presses_.front();
    presses_.pop_front();
    return press;
}

std::optional<std::uint32_t> Gamepads::next_time() const {
    std::optional<std::uint32_t> next;
    for (const Pad& pad : pads_) {
        const auto time = pad.side >= 0 ? pad.controls.next_time() : std::nullopt;
        if (time && (!next || before(*time, *next))) {
            next = time;
        }
    }
    return next;
}

void Gamepads::release_all() {
    for (Pad& pad : pads_) {
        pad.controls.release_all();
    }
}

std::optional<std::string> Gamepads::take_sides_change() {
    // Several changes between two calls give one note, of the sides as they are now.
    if (!sides_changed_) {
        return std::nullopt;
    }
    sides_changed_ = false;
    return sides_note();
}

std::string Gamepads::sides_note() const {
    std::string note;
    for (int side = 0; side < 2; ++side) {
        // With only pad 2 playing, on the right, the note is "left: keyboard, right: pad 2".
        // Waiting pads are not named.
        const auto pad = std::find_if(pads_.begin(), pads_.end(),
                                      [side](const Pad& p) { return p.side == side; });
        note += side == 0 ? "left: " : ", right: ";
        note += pad == pads_.end() ? std::string{"keyboard"} : "pad " + std::to_string(pad->number);
    }
    return note;
}

} // namespace klot::backends
