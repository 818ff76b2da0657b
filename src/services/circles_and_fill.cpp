/*
 * Draws circles, arcs and lines and fills bounded areas on the framebuffer. The set_ calls store
 * arc ends and aspect in the shared graphics state, and the next draw_circle uses them and puts
 * the defaults back when it is done. A circle is stepped over one eighth and mirrored eight ways,
 * each point carrying a position along the circle that decides whether it belongs to the arc. A
 * fill paints whole horizontal spans and works through a queue of spans whose neighbouring rows
 * are still to be looked at.
 */
#include "services/circles_and_fill.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

#include "services/bit_cast.h"
#include "services/circles_and_fill_detail.h"
#include "services/machine.h"

namespace klot::services {

namespace {

using platform::Framebuffer;

constexpr int LAST_X = platform::SCREEN_WIDTH - 1;
constexpr int LAST_Y = platform::SCREEN_HEIGHT - 1;
constexpr std::int32_t MAX_RADIUS = 32767;
constexpr std::uint16_t WHOLE_CIRCLE_UPPER = 65535;
constexpr std::uint8_t MAX_COLOUR = 15;

// The single-precision constants the circle's arithmetic is built on, bit for bit.
const Real SQRT_HALF = services::bit_cast<Real>(0x3F3504F3u);
const Real FOUR_OVER_PI = services::bit_cast<Real>(0x3FA2F983u);
const Real TWO_PI = services::bit_cast<Real>(0x40C90FDBu);

// Beyond this a scaled aspect is a multiple of 256 anyway, so clamping keeps its low byte.
constexpr double SCALED_ASPECT_LIMIT = 1099511627776.0; // 2^40

bool on_screen(std::int32_t x, std::int32_t y) {
    return x >= 0 && x <= LAST_X && y >= 0 && y <= LAST_Y;
}

// Nearest whole number, halves to even (the default rounding of the floating-point unit).
double round_half_even(double value) {
    return std::nearbyint(value);
}

// ---- circles ----

struct Circle {
    Framebuffer& screen;
    LinePoint centre;
    std::uint8_t colour;
    Aspect aspect;
    std::optional<ArcBounds> bounds;
    // Several plotted points can share a bound's position; these flags keep them from drawing its
    // radius line again.
    bool lower_line_drawn = false;
    bool upper_line_drawn = false;
};

std::int32_t horizontal(const Circle& circle, std::int32_t n) {
    return circle.aspect.squashed_axis == Axis::x ? squash(n, circle.aspect.factor) : n;
}

std::int32_t vertical(const Circle& circle, std::int32_t n) {
    return circle.aspect.squashed_axis == Axis::y ? squash(n, circle.aspect.factor) : n;
}

void put_point(Circle& circle, std::int32_t dx, std::int32_t dy) {
    const std::int32_t x = circle.centre.x + dx;
    const std::int32_t y = circle.centre.y + dy;
    if (on_screen(x, y)) {
        circle.screen.set_pixel(x, y, circle.colour);
    }
}

// A point at an arc bound: it draws the radius line once when that end is marked.
void put_bound_point(Circle& circle, bool marked, bool& line_drawn, std::int32_t dx,
                     std::int32_t dy) {
    if (!marked) {
        put_point(circle, dx, dy);
        return;
    }
    if (!line_drawn) {
        draw_line_between(circle.screen, {circle.centre.x + dx, circle.centre.y + dy},
                          circle.centre, circle.colour);
        line_drawn = true;
    }
}

// Chooses by position along the circle. The bounds themselves are tested first and so belong to
// the arc whether or not it wraps. With bounds 10 and 20, position 15 is drawn and 25 skipped;
// with wrap set, 25 is drawn and 15 skipped.
void plot(Circle& circle, std::int32_t dx, std::int32_t dy, std::uint16_t position) {
    if (!circle.bounds) {
        put_point(circle, dx, dy);
        return;
    }
    const ArcBounds& bounds = *circle.bounds;
    if (position == bounds.lower) {
        put_bound_point(circle, bounds.lower_marked, circle.lower_line_drawn, dx, dy);
    } else if (position == bounds.upper) {
        put_bound_point(circle, bounds.upper_marked, circle.upper_line_drawn, dx, dy);
    } else if ((position > bounds.lower && position < bounds.upper) != bounds.wrap) {
        put_point(circle, dx, dy);
    }
}

// Arc positions are 16-bit unsigned numbers, so they wrap as the original registers did.
std::uint16_t position_of(std::int32_t value) {
    return static_cast<std::uint16_t>(value);
}

// The eight symmetric points of (x, y), in the order the arc logic expects.
void plot_octants(Circle& circle, std::int32_t x, std::int32_t y, std::int32_t q) {
    const std::int32_t hx = horizontal(circle, x);
    const std::int32_t hy = horizontal(circle, y);
    const std::int32_t vx = vertical(circle, x);
    const std::int32_t vy = vertical(circle, y);
    // Positions run anticlockwise from the rightmost point, q to an eighth. With radius 10, q is
    // 7, so the top is 14, the left 28 and the bottom 42. At x = 0 the rightmost point is plotted
    // as 0 and again as 8 * q, so it belongs to both ends of the count.
    plot(circle, hy, -vx, position_of(x));
    plot(circle, -hx, -vy, position_of(2 * q + x));
    plot(circle, -hy, vx, position_of(4 * q + x));
    plot(circle, hx, vy, position_of(6 * q + x));
    plot(circle, hx, -vy, position_of(2 * q - x));
    plot(circle, -hy, -vx, position_of(4 * q - x));
    plot(circle, -hx, vy, position_of(6 * q - x));
    plot(circle, hy, vx, position_of(8 * q - x));
}

// The midpoint stepping over one octant, from the top of the circle to the diagonal.
void step_circle(Circle& circle, std::int32_t r, std::int32_t q) {
    std::int32_t x = 0;
    std::int32_t y = r;
    // d tells on which side of the circle the midpoint between the two next candidates lies:
    // negative keeps y, otherwise y steps in by one. Radius 10 starts with d = -9 and gives
    // (0,10), (1,10), (2,10), (3,10), (4,9), (5,9), (6,8), (7,7).
    std::int32_t d = 1 - r;
    while (true) {
        plot_octants(circle, x, y, q);
        if (x >= y) {
            return;
        }
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    }
}

std::int32_t whole_radius(Real radius) {
    // The sign bit also catches negative zero, and is tested before the size. After rounding,
    // 32767.4 passes as 32767 while 32767.5 becomes 32768 and overflows.
    if (std::signbit(radius)) {
        raise_error(ErrorCode::illegal_function_call, Service::draw_circle);
    }
    const double whole = round_half_even(radius);
    if (!(whole <= MAX_RADIUS)) { // NaN counts as too large
        raise_error(ErrorCode::overflow, Service::draw_circle);
    }
    return static_cast<std::int32_t>(whole);
}

// ---- lines ----

// Steps the part of a line that lies on the screen. The error term at the first visible
// pixel comes from its closed form, so the pixels match those of the whole line.
void step_x_major(Framebuffer& screen, LinePoint a, std::int64_t dx, std::int64_t n, int y_step,
                  std::uint8_t colour) {
    const std::int64_t first = std::max<std::int64_t>(0, -a.x);
    const std::int64_t last = std::min<std::int64_t>(dx, LAST_X - a.x);
    if (first > last) {
        return;
    }
    // The ideal height plus three quarters, rounded down. With dx = 5 and n = 2, steps 0 to 5 rise
    // 0, 1, 1, 1, 2, 2. e is the matching error term, scaled by 4 to stay in whole numbers, so the
    // loop can start at any step.
    std::int64_t rise = (4 * n * first + 3 * dx) / (4 * dx);
    std::int64_t e = 4 * n - dx + 4 * n * first - 4 * dx * rise;
    for (std::int64_t i = first; i <= last; ++i) {
        const std::int64_t y = a.y + y_step * rise;
        if (y >= 0 && y <= LAST_Y) {
            screen.set_pixel(static_cast<int>(a.x + i), static_cast<int>(y), colour);
        }
        if (e >= 0) {
            e += 4 * (n - dx);
            ++rise;
        } else {
            e += 4 * n;
        }
    }
}

void step_y_major(Framebuffer& screen, LinePoint a, std::int64_t dx, std::int64_t n, int y_step,
                  std::uint8_t colour) {
    // Steps j whose row a.y + y_step * j lies on the screen.
    const std::int64_t first = std::max<std::int64_t>(0, y_step > 0 ? -a.y : a.y - LAST_Y);
    const std::int64_t last = std::min<std::int64_t>(n, y_step > 0 ? LAST_Y - a.y : a.y);
    if (first > last) {
        return;
    }
    // n is 0 only when both ends are the same point, which draws one pixel; the test avoids
    // dividing by zero.
    std::int64_t run = n == 0 ? 0 : (4 * dx * first + 3 * n) / (4 * n);
    std::int64_t e = 4 * dx - n + 4 * dx * first - 4 * n * run;
    for (std::int64_t j = first; j <= last; ++j) {
        const std::int64_t x = a.x + run;
        if (x >= 0 && x <= LAST_X) {
            screen.set_pixel(static_cast<int>(x), static_cast<int>(a.y + y_step * j), colour);
        }
        if (e < 0) {
            e += 4 * dx;
        } else {
            e += 4 * (dx - n);
            ++run;
        }
    }
}

// ---- flood fill ----

enum class Direction : std::uint8_t { up, down };

Direction opposite(Direction direction) {
    return direction == Direction::up ? Direction::down : Direction::up;
}

// A span of columns on a row, and the direction in which its neighbouring row is to be searched.
// The row stored is the span's own; process moves one row on.
struct SpanEntry {
    std::int16_t row;
    std::int16_t column;
    std::int16_t count;
    Direction direction;
};

// The queue grows as needed and cannot run out. Every entry but an overhang comes from a
// span the fill painted (at most two per span, at most 640 x 480 spans), and each entry
// taken adds at most one overhang. Taken oldest first, the queue holds at most two
// consecutive generations, so never more than 2 x (2 x 640 x 480 + 2) entries (10 MB).
struct Fill {
    Framebuffer& screen;
    FillColours colours;
    std::deque<SpanEntry> pending;

    void queue(int row, int column, int count, Direction direction) {
        pending.push_back({static_cast<std::int16_t>(row), static_cast<std::int16_t>(column),
                           static_cast<std::int16_t>(count), direction});
    }
};

// The rest of the parent's columns after the child's first span: further spans below them,
// and an overhang past the parent's right end, looked at from the other side.
void scan_rest(Fill& fill, int row, int remaining, int column, Direction direction) {
    // remaining counts the parent's columns not yet covered and turns negative when a child span
    // runs past the parent's end. For a parent over 10 to 19 and child spans 10 to 12 and 14 to
    // 24, it goes from 7 to -5. The overhang of 5 is columns 20 to 24, and 21 to 24 are queued,
    // leaving out the one next to the parent's end.
    while (remaining > 0) {
        const std::optional<RightScan> span =
            scan_right(fill.screen, row, column, remaining, fill.colours);
        if (!span) {
            return;
        }
        // A span already wholly in the paint colour is not queued again, so the fill does not keep
        // going over its own work.
        if (span->changed) {
            fill.queue(row, span->start, span->length, direction);
        }
        remaining = span->remaining_window - span->length;
        column = span->resume_column;
    }
    const int overhang = -remaining;
    if (overhang >= 2) {
        fill.queue(row, column - (overhang - 1), overhang - 1, opposite(direction));
    }
}

void process(Fill& fill, const SpanEntry& entry) {
    const int row = entry.row + (entry.direction == Direction::up ? -1 : 1);
    if (row < 0 || row > LAST_Y) {
        return;
    }
    const std::optional<RightScan> first =
        scan_right(fill.screen, row, entry.column, entry.count, fill.colours);
    if (!first) {
        return;
    }
    // Finds something only when the span starts at the parent's first column, for otherwise the
    // pixel to its left is border. Take a parent over 10 to 19 and a neighbouring row open from 5
    // to 14: if newly painted, 5 to 9 is queued to look back past the parent's left end and 5 to
    // 14 to carry on, and scan_rest searches the 5 columns from 15.
    const LeftScan extension = scan_left(fill.screen, row, first->start, fill.colours);
    if (extension.changed && extension.length >= 2) {
        fill.queue(row, extension.leftmost, extension.length, opposite(entry.direction));
    }
    if (extension.changed || first->changed) {
        fill.queue(row, extension.leftmost, extension.length + first->length, entry.direction);
    }
    scan_rest(fill, row, first->remaining_window - first->length, first->resume_column,
              entry.direction);
}

std::uint8_t reduced_colour(std::int16_t colour) {
    // The low byte is taken before the cap: 20 and -2 give 15, while 256 gives 0.
    return std::min(static_cast<std::uint8_t>(colour & 0xFF), MAX_COLOUR);
}

// Paints the columns [from, to] unless they all have the paint colour already.
bool paint_run(Framebuffer& screen, int row, int from, int to, std::uint8_t paint) {
    const auto pixels = screen.row(row).subspan(from, to - from + 1);
    const bool changed =
        std::any_of(pixels.begin(), pixels.end(), [paint](std::uint8_t p) { return p != paint; });
    if (changed) {
        screen.fill_span(from, row, to - from + 1, paint);
    }
    return changed;
}

} // namespace

// ---- internals ----

Aspect aspect_of(Real aspect) {
    // One axis keeps its size and the other is squashed, by a factor in 256ths. An aspect of 0.5
    // gives 128 on y and 2 gives 128 on x.
    const bool squash_x = aspect > 1;
    const Real ratio = squash_x ? Real{1} / aspect : aspect;
    const Real scaled = Real{256} * ratio;
    const double whole = std::isnan(scaled) ? 0.0
                                            : std::clamp(round_half_even(scaled),
                                                         -SCALED_ASPECT_LIMIT, SCALED_ASPECT_LIMIT);
    const auto v = static_cast<std::int64_t>(whole);
    const auto low_byte = static_cast<std::uint16_t>(v & 0xFF);
    // The factor is the low byte, so an aspect of 1, scaled to 256, would come out as 0; it is
    // kept as 256 instead. An aspect that scales to 0 itself, or is NaN, stays 0.
    const std::uint16_t factor = v != 0 && low_byte == 0 ? 256 : low_byte;
    return {factor, squash_x ? Axis::x : Axis::y};
}

// The number of positions in one eighth, the radius times the cosine of 45 degrees: radius 10
// gives 7.
std::int32_t octant_length(std::int32_t radius) {
    return static_cast<std::int32_t>(round_half_even(static_cast<Real>(radius) * SQRT_HALF));
}

// Gives the position that matches plot_octants for the circle's point at this angle, in radians. k
// is the eighth the angle falls in, and base the position of the nearest quarter point; the offset
// from it is added in even eighths and subtracted in odd ones. For angle 1 and radius 100, octant
// is 71 and k is 1, so base is 142 and the result 142 - 54.03, rounded to 88.
ArcEnd arc_position(Real angle, std::int32_t radius, std::int32_t octant) {
    const bool radius_line = angle < 0; // a negative zero asks for no line
    const Real theta = radius_line ? -angle : angle;
    if (!(theta <= TWO_PI)) {
        raise_error(ErrorCode::illegal_function_call, Service::draw_circle);
    }
    const int k = static_cast<int>(theta * FOUR_OVER_PI);
    const int half_turns = (k + 1) / 2;
    const double base = 2.0 * half_turns * octant;
    const double t = half_turns % 2 == 1 ? std::fabs(std::cos(static_cast<double>(theta)))
                                         : std::fabs(std::sin(static_cast<double>(theta)));
    const double position = k % 2 == 0 ? base + t * radius : base - t * radius;
    return {static_cast<std::uint16_t>(static_cast<std::int64_t>(round_half_even(position))),
            radius_line};
}

std::optional<ArcBounds> arc_bounds(const CircleOptions& options, std::int32_t radius,
                                    std::int32_t octant) {
    if (!options.start_given && !options.end_given) {
        return std::nullopt;
    }
    ArcBounds bounds{0, WHOLE_CIRCLE_UPPER, false, false, false};
    if (options.start_given && options.end_given) {
        const ArcEnd start = arc_position(options.start_angle, radius, octant);
        const ArcEnd end = arc_position(options.end_angle, radius, octant);
        // An end before the start means the arc passes position 0. Start 40 and end 10 become
        // lower 10 and upper 40 with wrap set, and the marks are exchanged along with them.
        if (end.position >= start.position) {
            bounds = {start.position, end.position, false, start.radius_line, end.radius_line};
        } else {
            bounds = {end.position, start.position, true, end.radius_line, start.radius_line};
        }
    } else if (options.start_given) {
        const ArcEnd start = arc_position(options.start_angle, radius, octant);
        bounds.lower = start.position;
        bounds.lower_marked = start.radius_line;
    } else {
        const ArcEnd end = arc_position(options.end_angle, radius, octant);
        bounds.upper = end.position;
        bounds.upper_marked = end.radius_line;
    }
    // Both ends at one position share one radius line.
    if (bounds.lower == bounds.upper) {
        // plot tests the lower bound first, so its mark must carry both.
        bounds.lower_marked = bounds.lower_marked || bounds.upper_marked;
    }
    return bounds;
}

void draw_line_between(Framebuffer& screen, LinePoint a, LinePoint b, std::uint8_t colour) {
    // The steppers go left to right and round unevenly, so a fixed order makes a line's pixels the
    // same whichever end is given first.
    if (a.x > b.x) {
        std::swap(a, b);
    }
    const std::int64_t dx = static_cast<std::int64_t>(b.x) - a.x;
    const std::int64_t n = std::abs(static_cast<std::int64_t>(b.y) - a.y);
    const int y_step = b.y >= a.y ? 1 : -1;
    if (n < dx) {
        step_x_major(screen, a, dx, n, y_step, colour);
    } else {
        step_y_major(screen, a, dx, n, y_step, colour);
    }
}

std::optional<RightScan> scan_right(Framebuffer& screen, int row, int column, int window,
                                    FillColours colours) {
    const auto pixels = screen.row(row);
    // The window limits where a span may start, not where it ends: the span runs on to the next
    // border or the screen's edge. Callers see an overrun as a length greater than the remaining
    // window.
    const int last_looked_at = std::min(column + window - 1, LAST_X);
    int start = column;
    while (start <= last_looked_at && pixels[start] == colours.border) {
        ++start;
    }
    if (start > last_looked_at) {
        return std::nullopt;
    }
    int end = start;
    while (end < LAST_X && pixels[end + 1] != colours.border) {
        ++end;
    }
    const bool changed = paint_run(screen, row, start, end, colours.paint);
    // A span cut by the screen's edge resumes at its own last column, not past it.
    const int resume = end == LAST_X ? end : end + 1;
    return RightScan{start, end, end - start + 1, changed, window - (start - column), resume};
}

LeftScan scan_left(Framebuffer& screen, int row, int column, FillColours colours) {
    const auto pixels = screen.row(row);
    if (column == 0 || pixels[column - 1] == colours.border) {
        return {column, 0, false};
    }
    int leftmost = column - 1;
    while (leftmost > 0 && pixels[leftmost - 1] != colours.border) {
        --leftmost;
    }
    const bool changed = paint_run(screen, row, leftmost, column - 1, colours.paint);
    return {leftmost, column - leftmost, changed};
}

// ---- services ----

void set_arc_start(Real angle) {
    CircleOptions& options = graphics().circle_options;
    options.start_given = true;
    options.start_angle = angle;
}

void set_arc_end(Real angle) {
    CircleOptions& options = graphics().circle_options;
    options.end_given = true;
    options.end_angle = angle;
}

void set_aspect(Real aspect) {
    const Aspect converted = aspect_of(aspect);
    CircleOptions& options = graphics().circle_options;
    options.aspect_given = true;
    options.aspect_factor = converted.factor;
    options.squashed_axis = converted.squashed_axis;
}

void draw_circle(Real radius, std::int16_t colour) {
    count_call(Service::draw_circle);
    require_graphics_mode(Service::draw_circle);
    const PixelPoint centre = resolve_first_point();
    if (colour < -1) {
        raise_error(ErrorCode::illegal_function_call, Service::draw_circle);
    }
    select_colour(colour);
    const std::int32_t r = whole_radius(radius);
    const std::int32_t q = octant_length(r);
    GraphicsState& state = graphics();
    const CircleOptions& options = state.circle_options;
    const Aspect aspect = options.aspect_given
                              ? Aspect{options.aspect_factor, options.squashed_axis}
                              : Aspect{state.default_aspect_factor, Axis::x};
    Circle circle{host().screen(),
                  {centre.x, centre.y},
                  state.drawing_colour,
                  aspect,
                  arc_bounds(options, r, q)};
    step_circle(circle, r, q);
    state.circle_options = CircleOptions{};
}

void draw_line(PixelPoint a, PixelPoint b) {
    draw_line_between(host().screen(), {a.x, a.y}, {b.x, b.y}, graphics().drawing_colour);
}

void flood_fill(std::int16_t fill_colour, std::int16_t border_colour) {
    count_call(Service::flood_fill);
    require_graphics_mode(Service::flood_fill);
    const PixelPoint seed = resolve_first_point();
    // A seed off the screen returns before the drawing colour is changed.
    if (!on_screen(seed.x, seed.y)) {
        return;
    }
    select_colour(fill_colour);
    const std::uint8_t paint = graphics().drawing_colour;
    // A border of -1 means the paint colour itself is the border.
    const std::uint8_t border = border_colour == -1 ? paint : reduced_colour(border_colour);
    Fill fill{host().screen(), {paint, border}, {}};
    // A window of 1 tests the seed's own column, so a seed on the border paints nothing.
    const std::optional<RightScan> first = scan_right(fill.screen, seed.y, seed.x, 1, fill.colours);
    if (!first) {
        return;
    }
    const LeftScan extension = scan_left(fill.screen, seed.y, first->start, fill.colours);
    const int count = extension.length + first->length;
    // The seed's span has no parent, so both its neighbouring rows are searched: the one above at
    // once, the one below from the queue.
    fill.queue(seed.y, extension.leftmost, count, Direction::down);
    process(fill, {seed.y, static_cast<std::int16_t>(extension.leftmost),
                   static_cast<std::int16_t>(count), Direction::up});
    while (!fill.pending.empty()) {
        const SpanEntry entry = fill.pending.front();
        fill.pending.pop_front();
        process(fill, entry);
    }
}

} // namespace klot::services
