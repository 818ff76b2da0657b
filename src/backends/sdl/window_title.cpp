/*
 * Builds the title by appending to the game's name each note that is set, with the separator
 * before it, so no separator is left over when notes are missing. The order of the tests is the
 * order in the title.
 */
#include "backends/sdl/window_title.h"

namespace klot::backends {

namespace {

constexpr const char* GAME_NAME = "Z U B I - K L O T";
constexpr const char* SEPARATOR = " — ";

// Only the plus is added by hand, since to_string writes the minus: 3 gives "+3", 0 gives "0", -2
// gives "-2".
std::string signed_number(int number) {
    std::string text = number > 0 ? "+" : "";
    text += std::to_string(number); // appended: GCC 12 warns wrongly on a sum here
    return text;
}

std::string speed_note(const session::SpeedSteps& speed) {
    std::string note = "speed " + signed_number(speed.from_start);
    if (speed.from_start > speed.fastest) {
        note += " (no faster than " + signed_number(speed.fastest) + ")";
    }
    return note;
}

} // namespace

std::string window_title(const TitleNotes& notes) {
    std::string title = GAME_NAME;
    if (!notes.match.empty()) {
        title += SEPARATOR;
        title += notes.match;
    }
    if (notes.paused) {
        title += SEPARATOR;
        title += "paused — press a key";
    }
    if (notes.waiting) {
        title += SEPARATOR;
        title += "waiting for the other player";
    }
    // This tests whether a speed is there, not its value: a speed back at 0 still shows "speed 0".
    if (notes.speed) {
        title += SEPARATOR;
        title += speed_note(*notes.speed);
    }
    if (notes.caps_lock) {
        title += SEPARATOR;
        title += "Caps Lock is on";
    }
    if (!notes.message.empty()) {
        title += SEPARATOR;
        title += notes.message;
    }
    return title;
}

} // namespace klot::backends
