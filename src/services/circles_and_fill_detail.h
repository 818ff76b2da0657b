#pragma once

// The inner steps of circles, arcs, lines and the flood fill, open to the unit tests.

#include <cstdint>
#include <optional>

#include "platform/framebuffer.h"
#include "services/real.h"
#include "services/screen_and_boxes.h"

namespace klot::services {

// The aspect as a whole number of 256ths and the axis it squashes.
struct Aspect {
    std::uint16_t factor;
    Axis squashed_axis;
};

Aspect aspect_of(Real aspect);

// The squash of an offset n >= 0: n x factor / 256, rounded.
constexpr std::int32_t squash(std::int32_t n, std::uint16_t factor) {
    return (static_cast<std::int32_t>(factor) * n + 128) / 256;
}

// q: the number of arc positions one eighth of a circle of this radius spans.
std::int32_t octant_length(std::int32_t radius);

// Where an angle falls on the circle, and whether it asked for a radius line.
struct ArcEnd {
    std::uint16_t position;
    bool radius_line;
};

// Raises Illegal function call (for draw_circle) when the angle's size exceeds 2 pi.
ArcEnd arc_position(Real angle, std::int32_t radius, std::int32_t octant);

// The arc as a range of positions: inside lower to upper, or outside it when wrap is set.
struct ArcBounds {
    std::uint16_t lower;
    std::uint16_t upper;
    bool wrap;
    bool lower_marked;
    bool upper_marked;
};

// Nothing when neither angle is given: the whole circle is drawn.
std::optional<ArcBounds> arc_bounds(const CircleOptions& options, std::int32_t radius,
                                    std::int32_t octant);

// A pixel position wide enough for a centre plus any circle offset.
struct LinePoint {
    std::int32_t x;
    std::int32_t y;
};

// The line from a to b in the given colour; only its pixels on the screen are written,
// and they are the ones the whole line would have.
void draw_line_between(platform::Framebuffer& screen, LinePoint a, LinePoint b,
                       std::uint8_t colour);

struct FillColours {
    std::uint8_t paint;
    std::uint8_t border;
};

struct RightScan {
    int start;
    int end;
    int length;
    bool changed;
    int remaining_window;
    int resume_column;
};

struct LeftScan {
    int leftmost;
    int length;
    bool changed;
};

// The span that starts within the first window pixels from column (painted unless it
// already has the paint colour); nothing when they all have the border colour.
std::optional<RightScan> scan_right(platform::Framebuffer& screen, int row, int column, int window,
                                    FillColours colours);
// The span that runs left from column - 1, painted the same way; empty at a border.
LeftScan scan_left(platform::Framebuffer& screen, int row, int column, FillColours colours);

} // namespace klot::services
