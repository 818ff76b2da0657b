/*
 * Translates between the remembered choices and the start screen's own, one function for each
 * direction. The keys travel one way only: they are handed in beside the remembered choices and
 * are not part of what goes back.
 */
#include "backends/start/remembered.h"

namespace klot::start {

Choices choices_from(const session::RememberedChoices& remembered,
                     const session::KeyBindings& keys) {
    Choices choices;
    switch (remembered.way) {
    case session::WayToPlay::two_players:
        choices.entry = Entry::two_players;
        break;
    case session::WayToPlay::computer:
        choices.entry = Entry::computer;
        break;
    case session::WayToPlay::online:
        choices.entry = Entry::online;
        break;
    }
    // The side is remembered as a yes or no, so anything but left comes back as right.
    choices.computer = {remembered.computer_left ? Side::left : Side::right,
                        remembered.computer_level};
    choices.join_address = remembered.join_address;
    choices.keys = keys;
    choices.pads_swapped = remembered.pads_swapped;
    return choices;
}

session::RememberedChoices remembered_of(const Choices& choices) {
    session::RememberedChoices remembered;
    // Two players, like an entry that is no way to play, sets nothing here and leaves the way
    // RememberedChoices starts with.
    if (choices.entry == Entry::computer) {
        remembered.way = session::WayToPlay::computer;
    } else if (choices.entry == Entry::online) {
        remembered.way = session::WayToPlay::online;
    }
    remembered.computer_left = choices.computer.computer_side == Side::left;
    remembered.computer_level = choices.computer.level;
    remembered.join_address = choices.join_address;
    remembered.pads_swapped = choices.pads_swapped;
    return remembered;
}

} // namespace klot::start
