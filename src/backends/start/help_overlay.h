#pragma once

#include "platform/framebuffer.h"

namespace klot::start {

// The text rows and columns of the box the help is drawn in over the game (1-based).
constexpr int OVERLAY_TOP_ROW = 7;
constexpr int OVERLAY_LEFT_COLUMN = 7;
constexpr int OVERLAY_COLUMNS = 68;

// Draws the keys of a match in a box over the picture. The host keeps a copy of the screen
// from before and puts it back whole (Framebuffer::restore) when the help goes away.
void draw_help_over(platform::Framebuffer& screen);

} // namespace klot::start
