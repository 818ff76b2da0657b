#pragma once
// What the module asks of the page around it: showing the picture, whether it is seen, its pads.

#include <cstdint>
#include <vector>

#include "backends/web/page_controls.h"
#include "platform/framebuffer.h"

namespace klot::backends {

// Puts the rows of screen that changed since the last call on the page's canvas, in the
// screen's palette; rgba is the caller's buffer for the picture, kept from call to call.
void show_on_page(platform::Framebuffer& screen, std::vector<std::uint8_t>& rgba);

// Whether the page is hidden (another tab, a minimised window).
bool page_is_hidden();

// The pads connected now, as the browser sees them.
std::vector<PadReading> read_pads();

} // namespace klot::backends
