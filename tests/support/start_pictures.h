#pragma once

#include <vector>

#include "backends/start/start_screen.h"

namespace klot::testing {

// The start screen as it stands, in the 8-bit RGB of a screenshot of a 640 x 480 display.
std::vector<unsigned char> start_screen_rgb(const start::StartScreen& screen);

// What the window's start screen offers when no match is kept: "watch a recording" enabled,
// listing none.
start::Offer window_offer();

} // namespace klot::testing
