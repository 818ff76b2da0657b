#pragma once

#include <cstdint>

#include "backends/start/start_screen.h"
#include "platform/framebuffer.h"

namespace klot::start {

// The colours of the start screen, numbers of the game's palette.
constexpr std::uint8_t PAPER = 0;
constexpr std::uint8_t TITLE_INK = 14;
constexpr std::uint8_t HEADING_INK = 11;
constexpr std::uint8_t ITEM_INK = 7;
constexpr std::uint8_t SELECTED_INK = 15;
constexpr std::uint8_t DISABLED_INK = 8;
constexpr std::uint8_t TEXT_INK = 10;
constexpr std::uint8_t MESSAGE_INK = 12;

// The column at which the lines of a page start; the selected item has a marker before it.
constexpr int LINE_COLUMN = 24;
constexpr int HELP_COLUMN = 5; // the help page's lines are wider than the other pages' items
constexpr std::string_view MARKER = "> ";

// The whole screen for the start screen as it stands, with the game's palette.
void draw_start_screen(const StartScreen& screen, platform::Framebuffer& out);

} // namespace klot::start
