/*
 * Switches between text and graphics mode, clears the screen and draws lines and boxes. Its shared
 * state lies in graphics(): a caller stores up to two pending points, then fill_box rounds them,
 * moves last_point along and draws in drawing_colour. Boxes are put in order, tested against the
 * screen and clamped before their pixels are written. Services count their call before checking
 * arguments, because that count becomes the offset of any error they raise.
 */
#include "services/screen_and_boxes.h"

#include <algorithm>
#include <cmath>

#include "services/circles_and_fill.h"
#include "services/machine.h"
#include "services/text_output.h"

namespace klot::services {

namespace {

constexpr std::size_t OPTION_MODE = 0;
constexpr std::size_t OPTION_ACTIVE_PAGE = 2;
constexpr std::size_t OPTION_VISUAL_PAGE = 3;
constexpr std::size_t MAX_OPTIONS = 4;

constexpr PixelPoint SCREEN_CENTRE{platform::SCREEN_WIDTH / 2, platform::SCREEN_HEIGHT / 2};
constexpr int LAST_X = platform::SCREEN_WIDTH - 1;
constexpr int LAST_Y = platform::SCREEN_HEIGHT - 1;
constexpr std::uint8_t MAX_COLOUR = 15;
constexpr std::uint8_t TEXT_SCREEN_FOREGROUND = 7;

// An omitted option passes; a given one must lie in 0..255. Refusing an empty list is what lets
// set_screen_mode read the mode entry unchecked.
bool options_valid(std::span<const std::optional<int>> options) {
    if (options.empty() || options.size() > MAX_OPTIONS) {
        return false;
    }
    return std::all_of(options.begin(), options.end(), [](const std::optional<int>& option) {
        return !option || (*option >= 0 && *option <= 255);
    });
}

// Only page 0 exists; an omitted page keeps it.
bool pages_valid(std::span<const std::optional<int>> options) {
    for (std::size_t index : {OPTION_ACTIVE_PAGE, OPTION_VISUAL_PAGE}) {
        if (index < options.size() && options[index].value_or(0) != 0) {
            return false;
        }
    }
    return true;
}

// Pending points, circle options and drawing_colour are not reset here, so they carry over the
// mode change.
void enter_graphics_screen() {
    platform::Framebuffer& screen = host().screen();
    screen.fill_all(0);
    screen.set_palette(DEFAULT_PALETTE);
    home_text_cursor();
    graphics().mode = MODE_GRAPHICS;
    graphics().foreground_colour = MAX_COLOUR;
    graphics().background_colour = 0;
    graphics().default_aspect_factor = 256;
    graphics().last_point = SCREEN_CENTRE;
}

// Every row but the last is the text screen's window.
void blank_text_window() {
    // The last row keeps its cells: 24 * 80 = 1,920 of the 2,000 are blanked.
    StartupTextScreen& text = startup_text_screen();
    std::fill_n(text.cells.begin(), (STARTUP_TEXT_ROWS - 1) * STARTUP_TEXT_COLUMNS, TextCell{});
    text.cursor_row = 1;
    text.cursor_column = 1;
}

// A pending point serves once: clearing the flag makes the next call without a new point fall back
// on last_point.
PixelPoint resolve(PendingPoint& pending) {
    if (pending.given) {
        graphics().last_point = {round_coordinate(pending.x), round_coordinate(pending.y)};
        pending.given = false;
    }
    return graphics().last_point;
}

struct Box {
    int left;
    int top;
    int right;
    int bottom;
};

Box box_between(PixelPoint a, PixelPoint b) {
    return {std::min<int>(a.x, b.x), std::min<int>(a.y, b.y), std::max<int>(a.x, b.x),
            std::max<int>(a.y, b.y)};
}

// Must be asked before clamping: a box lying wholly right of the screen would otherwise collapse
// onto column LAST_X and be painted there.
bool wholly_off_screen(Box box) {
    return box.right < 0 || box.left > LAST_X || box.bottom < 0 || box.top > LAST_Y;
}

Box clamped_to_screen(Box box) {
    return {std::clamp(box.left, 0, LAST_X), std::clamp(box.top, 0, LAST_Y),
            std::clamp(box.right, 0, LAST_X), std::clamp(box.bottom, 0, LAST_Y)};
}

// Box edges are inclusive, hence the + 1: left 3 and right 5 give a width of 3.
void fill_rows(Box box, std::uint8_t colour) {
    host().screen().fill_rect(box.left, box.top, box.right - box.left + 1, box.bottom - box.top + 1,
                              colour);
}

void fill_column(int x, int top, int bottom, std::uint8_t colour) {
    host().screen().fill_rect(x, top, 1, bottom - top + 1, colour);
}

void draw_filled(Box box) {
    if (!wholly_off_screen(box)) {
        fill_rows(clamped_to_screen(box), graphics().drawing_colour);
    }
}

// The four edges of the box; the parts of them that lie off the screen are left out.
void draw_outline(Box box) {
    if (wholly_off_screen(box)) {
        return;
    }
    // Edge lengths come from the clamped box, but each edge is drawn only if its own unclamped
    // coordinate is on the screen. With top at -5, the clamped top is 0, and drawing it would put
    // a false edge on row 0.
    const Box on_screen = clamped_to_screen(box);
    const std::uint8_t colour = graphics().drawing_colour;
    if (box.top >= 0) {
        fill_rows({on_screen.left, box.top, on_screen.right, box.top}, colour);
    }
    if (box.bottom <= LAST_Y) {
        fill_rows({on_screen.left, box.bottom, on_screen.right, box.bottom}, colour);
    }
    if (box.left >= 0) {
        fill_column(box.left, on_screen.top, on_screen.bottom, colour);
    }
    if (box.right <= LAST_X) {
        fill_column(box.right, on_screen.top, on_screen.bottom, colour);
    }
}

} // namespace

StartupTextScreen& startup_text_screen() {
    return machine().startup_text_screen;
}

// Indexed by colour number; each channel runs from 0 to 63.
const std::array<platform::Rgb6, platform::PALETTE_SIZE> DEFAULT_PALETTE{{
    {0, 0, 0},    // black
    {0, 0, 42},   // blue
    {0, 42, 0},   // green
    {0, 42, 42},  // cyan
    {42, 0, 0},   // red
    {42, 0, 42},  // magenta
    {42, 21, 0},  // brown
    {42, 42, 42}, // light grey
    {21, 21, 21}, // dark grey
    {21, 21, 63}, // light blue
    {21, 63, 21}, // light green
    {21, 63, 63}, // light cyan
    {63, 21, 21}, // light red
    {63, 21, 63}, // light magenta
    {63, 63, 21}, // yellow
    {63, 63, 63}, // bright white
}};

void set_screen_mode(std::span<const std::optional<int>> options) {
    count_call(Service::set_screen_mode);
    if (!options_valid(options)) {
        raise_error(ErrorCode::illegal_function_call, Service::set_screen_mode);
    }
    // An omitted mode means the current one, so the call then only validates its options.
    const int mode = options[OPTION_MODE].value_or(graphics().mode);
    if (mode != MODE_GRAPHICS && mode != MODE_TEXT) {
        raise_error(ErrorCode::illegal_function_call, Service::set_screen_mode);
    }
    // Pages are checked before the display is touched, so a refused call changes nothing.
    if (!pages_valid(options)) {
        raise_error(ErrorCode::illegal_function_call, Service::set_screen_mode);
    }
    // Asking for the mode already set clears nothing and keeps the colours, cursor and last point.
    if (mode == graphics().mode) {
        return;
    }
    if (mode == MODE_TEXT) {
        graphics().mode = MODE_TEXT;
        graphics().foreground_colour = TEXT_SCREEN_FOREGROUND;
        graphics().background_colour = 0;
        return;
    }
    // The display is opened before any state changes, so on failure the mode stays text.
    if (!host().open_display()) {
        raise_error(ErrorCode::illegal_function_call, Service::set_screen_mode);
    }
    enter_graphics_screen();
}

void clear_screen(std::int16_t choice) {
    count_call(Service::clear_screen);
    // The accepted choices -1 to 2 all act alike; only the current mode decides what is cleared.
    if (choice < -1 || choice > 2) {
        raise_error(ErrorCode::illegal_function_call, Service::clear_screen);
    }
    if (graphics().mode == MODE_TEXT) {
        blank_text_window();
        return;
    }
    host().screen().fill_all(graphics().background_colour);
    graphics().last_point = SCREEN_CENTRE;
    home_text_cursor();
}

// Rounds in steps: truncate toward zero, then move one away from zero if the rest is over a half,
// or exactly a half on an odd number. So 2.5 gives 2, 3.5 gives 4 and -3.5 gives -4. Not-a-number
// gives 0, and values out of range saturate.
std::int16_t round_coordinate(Real value) {
    // Whole numbers on the 16-bit range, as nearly every coordinate is, need no rounding;
    // not-a-number fails the range test and takes the long way.
    if (value >= Real{-32768} && value <= Real{32767}) {
        const auto whole = static_cast<std::int16_t>(value);
        if (static_cast<Real>(whole) == value) {
            return whole;
        }
    }
    if (std::isnan(value)) {
        return 0;
    }
    // Beyond these bounds every value saturates; inside them the fraction is exact.
    const Real bounded = std::clamp(value, Real{-40000}, Real{40000});
    // The bound of 40000 keeps this conversion defined for huge and infinite values, which an int
    // could not hold.
    int whole = static_cast<int>(bounded); // toward zero
    const Real fraction = bounded - static_cast<Real>(whole);
    if (fraction > 0.5f || (fraction == 0.5f && (whole & 1) != 0)) {
        ++whole;
    } else if (fraction < -0.5f || (fraction == -0.5f && (whole & 1) != 0)) {
        --whole;
    }
    // Rounding can step just past the range: 32767.6 becomes 32768 and is brought back to 32767.
    return static_cast<std::int16_t>(std::clamp(whole, -32768, 32767));
}

// Setting either point also resets the circle options, so angles or an aspect must be stored after
// the point, or they are lost.
void set_first_point(Real x, Real y) {
    graphics().first_point = {true, x, y};
    graphics().circle_options = CircleOptions{};
}

void set_second_point(Real x, Real y) {
    graphics().second_point = {true, x, y};
    graphics().circle_options = CircleOptions{};
}

PixelPoint resolve_first_point() {
    return resolve(graphics().first_point);
}
PixelPoint resolve_second_point() {
    return resolve(graphics().second_point);
}

void select_colour(std::int16_t colour) {
    if (colour == -1) {
        graphics().drawing_colour = graphics().foreground_colour;
        return;
    }
    // Only the low byte counts, and anything above 15 becomes 15: 20 gives 15, 256 gives 0, and -2
    // gives 254 and then 15.
    const auto low_byte = static_cast<std::uint8_t>(colour & 0xFF);
    graphics().drawing_colour = std::min(low_byte, MAX_COLOUR);
}

// The style is taken and ignored: every box and line here is drawn solid.
void fill_box(std::int16_t colour, std::int16_t /*style*/, std::int16_t kind) {
    count_call(Service::fill_box);
    require_graphics_mode(Service::fill_box);
    // The order matters, as both calls share last_point. If the last point is (100, 50) and only
    // the second point is given, as (10, 10), the box runs between those two and last_point ends
    // at (10, 10).
    const PixelPoint first = resolve_first_point();
    const PixelPoint second = resolve_second_point();
    select_colour(colour);
    switch (static_cast<BoxKind>(kind)) {
    case BoxKind::line:
        draw_line(first, second);
        return;
    case BoxKind::outline:
        draw_outline(box_between(first, second));
        return;
    case BoxKind::filled:
        draw_filled(box_between(first, second));
        return;
    }
    // Reached only for a kind outside 0..2, as each case returns.
    raise_error(ErrorCode::illegal_function_call, Service::fill_box);
}

// fill_box calls this before resolving its points, so a refusal in text mode leaves them pending.
void require_graphics_mode(Service service) {
    if (graphics().mode != MODE_GRAPHICS) {
        raise_error(ErrorCode::illegal_function_call, service);
    }
}

} // namespace klot::services
