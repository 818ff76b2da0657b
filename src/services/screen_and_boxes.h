#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/framebuffer.h"
#include "services/real.h"
#include "services/run_time_error.h"

namespace klot::services {

constexpr std::uint8_t MODE_TEXT = 0;
constexpr std::uint8_t MODE_GRAPHICS = 12;

struct PixelPoint {
    std::int16_t x;
    std::int16_t y;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct PendingPoint {
    bool given = false;
    Real x = 0;
    Real y = 0;
};

enum class Axis : std::uint8_t { x, y };

struct CircleOptions {
    bool start_given = false;
    Real start_angle = 0;
    bool end_given = false;
    Real end_angle = 0;
    bool aspect_given = false;
    std::uint16_t aspect_factor = 256;
    Axis squashed_axis = Axis::x;
};

// The 80 x 25 text screen the program starts on; modelled so that clear_screen can blank it.
constexpr int STARTUP_TEXT_COLUMNS = 80;
constexpr int STARTUP_TEXT_ROWS = 25;
// The colour attribute of a blank cell: light grey (7) on black (0).
constexpr std::uint8_t LIGHT_GREY_ON_BLACK = 0x07;

struct TextCell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = LIGHT_GREY_ON_BLACK;
    friend bool operator==(const TextCell&, const TextCell&) = default;
};

struct StartupTextScreen {
    std::array<TextCell, STARTUP_TEXT_COLUMNS * STARTUP_TEXT_ROWS> cells{};
    int cursor_row = 1; // 1 to 25
    int cursor_column = 1;

    TextCell& cell(int row, int column) {
        return cells[static_cast<std::size_t>((row - 1) * STARTUP_TEXT_COLUMNS + column - 1)];
    }
};

// The state every drawing service shares; one instance for the program.
struct GraphicsState {
    std::uint8_t mode = MODE_TEXT;
    std::uint8_t foreground_colour = 7;
    std::uint8_t background_colour = 0;
    PixelPoint last_point{0, 0};
    PendingPoint first_point;
    PendingPoint second_point;
    CircleOptions circle_options;
    std::uint16_t default_aspect_factor = 256;
    std::uint8_t drawing_colour = 0;
};

// The text screen the program started on, apart from the graphics state it does not share.
StartupTextScreen& startup_text_screen();

// The default 16-colour palette that mode 12 loads.
extern const std::array<platform::Rgb6, platform::PALETTE_SIZE> DEFAULT_PALETTE;

// Options in the order mode, colour switch, active page, visual page; each given or omitted.
void set_screen_mode(std::span<const std::optional<int>> options);
// choice -1 means no choice given.
void clear_screen(std::int16_t choice = -1);

// Nearest whole pixel, halves to even, as a 16-bit signed coordinate.
std::int16_t round_coordinate(Real value);
void set_first_point(Real x, Real y);
void set_second_point(Real x, Real y);
// The pending point made whole; it becomes the last point. Without a pending point, the
// last point is taken.
PixelPoint resolve_first_point();
PixelPoint resolve_second_point();
void select_colour(std::int16_t colour);

enum class BoxKind : std::int16_t { line = 0, outline = 1, filled = 2 };
// kind is a 16-bit number so that a caller's bad kind can be refused.
void fill_box(std::int16_t colour, std::int16_t style, std::int16_t kind);

// The service every point-taking operation calls first: refuses the text screen.
void require_graphics_mode(Service service);

} // namespace klot::services
