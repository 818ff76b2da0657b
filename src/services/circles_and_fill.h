#pragma once

#include <cstdint>

#include "services/real.h"
#include "services/screen_and_boxes.h"

namespace klot::services {

// Circle options for the next draw_circle only. A negative angle also draws a radius line.
void set_arc_start(Real angle);
void set_arc_end(Real angle);
void set_aspect(Real aspect);

// A circle (or arc, or ellipse) about the first point; the last point becomes the centre.
void draw_circle(Real radius, std::int16_t colour);
// Fills from the first point up to the border colour; -1 as border means the fill colour.
void flood_fill(std::int16_t fill_colour, std::int16_t border_colour);

// A line in the drawing colour, cut to the screen.
void draw_line(PixelPoint a, PixelPoint b);

} // namespace klot::services
