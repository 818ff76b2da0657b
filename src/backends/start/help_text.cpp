/*
 * Holds the table of keys and hands out a view of it. The table is constant and lives as long as
 * the program, so the span and its texts can be kept.
 */
#include "backends/start/help_text.h"

#include <array>

namespace klot::start {

namespace {

// Keys must stay shorter than HELP_DOES_COLUMN - 1, or 21, characters to leave a gap; the longest
// here has 19.
constexpr auto HELP = std::to_array<HelpLine>({
    {"a / z", "left paddle up / down"},
    {"Up / Down", "right paddle up / down"},
    {"+ / -", "faster / slower, one step a press"},
    {"Escape", "ends the match"},
    {"any key", "leaves the title; serves after a point"},
    {"Pause", "holds the game until the next key"},
    {"Alt+Enter", "full screen on and off"},
    {"Print Screen or F12", "saves the screen in the pictures folder"},
    {"F1", "shows these keys, holds the game till a key"},
    {"pad D-pad or stick", "that side's paddle up / down"},
    {"pad south button", "serves, as any key does"},
    {"pad Start or Back", "held one second, ends the match"},
});

} // namespace

std::span<const HelpLine> help_lines() {
    return HELP;
}

} // namespace klot::start
