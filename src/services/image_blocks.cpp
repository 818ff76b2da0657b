#include "services/image_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "services/run_time_error.h"
#include "services/screen_and_boxes.h"
#include "services/system.h"

namespace klot::services {

namespace {

constexpr std::size_t HEADER_BYTES = 4;
constexpr int PLANES = 4;
constexpr int LAST_X = platform::SCREEN_WIDTH - 1;
constexpr int LAST_Y = platform::SCREEN_HEIGHT - 1;
constexpr std::uint64_t ALL_BITS_EIGHT_TIMES = 0x0F0F0F0F0F0F0F0FULL;

// For every plane and plane byte, its eight pixels in screen order (the high bit is the
// leftmost pixel) as bytes holding that plane's bit of the colour: or-ing one entry of each
// plane gives eight colours at once.
constexpr std::array<std::array<std::uint64_t, 256>, PLANES> PLANE_COLOURS = [] {
    std::array<std::array<std::uint64_t, 256>, PLANES> tables{};
    for (int plane = 0; plane < PLANES; ++plane) {
        for (int value = 0; value < 256; ++value) {
            std::array<std::uint8_t, 8> pixels{};
            for (int i = 0; i < 8; ++i) {
                pixels[static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(((value >> (7 - i)) & 1) << plane);
            }
            tables[static_cast<std::size_t>(plane)][static_cast<std::size_t>(value)] =
                std::bit_cast<std::uint64_t>(pixels);
        }
    }
    return tables;
}();

struct Rect {
    int left;
    int top;
    int width;
    int height;
};

bool on_screen(const Rect& rect) {
    return rect.left >= 0 && rect.top >= 0 && rect.left + rect.width - 1 <= LAST_X &&
           rect.top + rect.height - 1 <= LAST_Y;
}

std::size_t plane_row_bytes(int width) {
    return static_cast<std::size_t>((width + 7) / 8);
}

std::uint8_t byte_at(std::span<const std::byte> bytes, std::size_t offset) {
    return std::to_integer<std::uint8_t>(bytes[offset]);
}

int read_u16(std::span<const std::byte> bytes, std::size_t offset) {
    return byte_at(bytes, offset) | byte_at(bytes, offset + 1) << 8;
}

void write_u16(std::span<std::byte> bytes, std::size_t offset, int value) {
    bytes[offset] = static_cast<std::byte>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::byte>((value >> 8) & 0xFF);
}

// Bit plane of one row of colours, padded with 0 bits to whole bytes.
void pack_plane(std::span<const std::uint8_t> colours, int plane, std::span<std::byte> out) {
    for (std::size_t byte = 0; byte < out.size(); ++byte) {
        unsigned bits = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::size_t pixel = byte * 8 + i;
            if (pixel < colours.size()) {
                bits |= ((colours[pixel] >> plane) & 1u) << (7 - i);
            }
        }
        out[byte] = static_cast<std::byte>(bits);
    }
}

// The colours of block pixels 8 * byte to 8 * byte + 7 of one row of four plane rows.
std::uint64_t aligned_colours(const std::byte* planes, std::size_t stride, std::size_t byte) {
    std::uint64_t colours = 0;
    for (std::size_t plane = 0; plane < PLANES; ++plane) {
        colours |=
            PLANE_COLOURS[plane][std::to_integer<std::uint8_t>(planes[plane * stride + byte])];
    }
    return colours;
}

// The eight colours that begin `skip` (1 to 7) pixels into `first` and run on into `second`.
std::uint64_t straddling(std::uint64_t first, std::uint64_t second, std::size_t skip) {
    const std::size_t bits = skip * 8;
    if constexpr (std::endian::native == std::endian::little) {
        return first >> bits | second << (64 - bits);
    } else {
        return first << bits | second >> (64 - bits);
    }
}

// The new colours of screen pixels s under block pixels c, eight at a time: every action
// works on each byte alone.
template <PutAction ACTION> std::uint64_t combined(std::uint64_t s, std::uint64_t c) {
    if constexpr (ACTION == PutAction::put_or) {
        return s | c;
    } else if constexpr (ACTION == PutAction::put_and) {
        return s & c;
    } else if constexpr (ACTION == PutAction::put_inverted) {
        return c ^ ALL_BITS_EIGHT_TIMES;
    } else if constexpr (ACTION == PutAction::put_xor) {
        return s ^ c;
    } else {
        return c;
    }
}

std::uint64_t load_eight(const std::uint8_t* from) {
    std::uint64_t eight;
    std::memcpy(&eight, from, sizeof eight);
    return eight;
}

void store_eight(std::uint8_t* to, std::uint64_t eight) {
    std::memcpy(to, &eight, sizeof eight);
}

// One block row onto its screen row, eight pixels at a time. When the width is not a
// multiple of 8, the last eight end at the row's right edge and overlap the eight before:
// they are read before those are stored, so they combine with the screen as it was and
// give the overlap the colours it already has.
template <PutAction ACTION>
void put_row(std::span<std::uint8_t> row, const std::byte* planes, std::size_t stride) {
    const std::size_t width = row.size();
    if (width < 8) { // worked on a copy: eight bytes from the row's start may leave the screen
        std::array<std::uint8_t, 8> pixels{};
        std::memcpy(pixels.data(), row.data(), width);
        const std::uint64_t fresh = combined<ACTION>(std::bit_cast<std::uint64_t>(pixels),
                                                     aligned_colours(planes, stride, 0));
        std::memcpy(row.data(), &fresh, width);
        return;
    }
    const std::size_t whole = width / 8;
    const std::size_t rest = width % 8;
    std::uint8_t* tail = row.data() + width - 8;
    const std::uint64_t old_tail = load_eight(tail);
    std::uint64_t colours = 0;
    for (std::size_t byte = 0; byte < whole; ++byte) {
        std::uint8_t* at = row.data() + byte * 8;
        colours = aligned_colours(planes, stride, byte);
        store_eight(at, combined<ACTION>(load_eight(at), colours));
    }
    if (rest != 0) {
        const std::uint64_t tail_colours =
            straddling(colours, aligned_colours(planes, stride, whole), rest);
        store_eight(tail, combined<ACTION>(old_tail, tail_colours));
    }
}

// One action's loop, so that the row loop carries no choice of action.
template <PutAction ACTION>
void draw_rows(platform::Framebuffer& screen, const Rect& rect, const std::byte* planes) {
    const std::size_t stride = plane_row_bytes(rect.width);
    screen.paint_rect(
        rect.left, rect.top, rect.width, rect.height, [planes, stride](std::span<std::uint8_t> row, int line) {
            put_row<ACTION>(row, planes + static_cast<std::size_t>(line) * PLANES * stride, stride);
        });
}

void draw_block(platform::Framebuffer& screen, const Rect& rect, const std::byte* planes,
                PutAction action) {
    switch (action) {
    case PutAction::put_or:
        return draw_rows<PutAction::put_or>(screen, rect, planes);
    case PutAction::put_and:
        return draw_rows<PutAction::put_and>(screen, rect, planes);
    case PutAction::put_inverted:
        return draw_rows<PutAction::put_inverted>(screen, rect, planes);
    case PutAction::put_replace:
        return draw_rows<PutAction::put_replace>(screen, rect, planes);
    case PutAction::put_xor:
        return draw_rows<PutAction::put_xor>(screen, rect, planes);
    }
}

bool valid_action(PutAction action) {
    const auto value = static_cast<std::int16_t>(action);
    return value >= static_cast<std::int16_t>(PutAction::put_or) &&
           value <= static_cast<std::int16_t>(PutAction::put_xor);
}

} // namespace

void capture_image(std::span<Real> storage, std::size_t start_element) {
    count_call(Service::capture_image);
    require_graphics_mode(Service::capture_image);
    if (start_element >= storage.size()) {
        raise_error(ErrorCode::subscript_out_of_range, Service::capture_image);
    }
    const PixelPoint first = resolve_first_point();
    const PixelPoint second = resolve_second_point();
    const Rect rect{std::min<int>(first.x, second.x), std::min<int>(first.y, second.y),
                    std::abs(second.x - first.x) + 1, std::abs(second.y - first.y) + 1};
    const std::span<std::byte> bytes = std::as_writable_bytes(storage.subspan(start_element));
    // A rectangle reaching off the screen has no pixels to take there: refused like one that
    // does not fit.
    if (!on_screen(rect) || image_block_size(rect.width, rect.height) > bytes.size()) {
        raise_error(ErrorCode::illegal_function_call, Service::capture_image);
    }
    write_u16(bytes, 0, rect.width);
    write_u16(bytes, 2, rect.height);
    const std::size_t stride = plane_row_bytes(rect.width);
    const platform::Framebuffer& screen = machine().screen();
    std::size_t offset = HEADER_BYTES;
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const auto colours = screen.row(y).subspan(static_cast<std::size_t>(rect.left),
                                                   static_cast<std::size_t>(rect.width));
        for (int plane = 0; plane < PLANES; ++plane) {
            pack_plane(colours, plane, bytes.subspan(offset, stride));
            offset += stride;
        }
    }
}

void put_image(std::span<const Real> storage, PutAction action, std::size_t start_element) {
    count_call(Service::put_image);
    require_graphics_mode(Service::put_image);
    if (!valid_action(action)) {
        raise_error(ErrorCode::illegal_function_call, Service::put_image);
    }
    if (start_element >= storage.size()) {
        raise_error(ErrorCode::subscript_out_of_range, Service::put_image);
    }
    const PixelPoint at = resolve_first_point();
    const std::span<const std::byte> bytes = std::as_bytes(storage.subspan(start_element));
    const Rect rect{at.x, at.y, read_u16(bytes, 0), read_u16(bytes, 2)};
    // An empty block or one claiming more bytes than its storage holds is not a block.
    if (rect.width == 0 || rect.height == 0 || !on_screen(rect) ||
        image_block_size(rect.width, rect.height) > bytes.size()) {
        raise_error(ErrorCode::illegal_function_call, Service::put_image);
    }
    draw_block(machine().screen(), rect, bytes.data() + HEADER_BYTES, action);
}

} // namespace klot::services
