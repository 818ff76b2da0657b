/*
 * Copies rectangles of screen pixels into numeric arrays as planar blocks and draws such blocks
 * back. A block is a four-byte header holding width and height, then for each pixel row four
 * bit-plane rows, lowest colour bit first. Capturing packs the screen's colour bytes into planes;
 * putting checks the header, unpacks the planes to one byte a pixel and combines them with the
 * screen. The unpacked form stays in the machine's state, so putting an identical block again
 * skips the unpacking. Neither direction clips: a rectangle partly off the screen is refused
 * whole.
 */
#include "services/image_blocks.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "services/bit_cast.h"
#include "services/machine.h"
#include "services/run_time_error.h"
#include "services/screen_and_boxes.h"

namespace klot::services {

namespace {

constexpr std::size_t HEADER_BYTES = 4;
constexpr int PLANES = 4;
constexpr int LAST_X = platform::SCREEN_WIDTH - 1;
constexpr int LAST_Y = platform::SCREEN_HEIGHT - 1;
// One bit for each of the four planes, so XOR with it inverts a colour and stays within 0 to 15.
constexpr std::uint8_t ALL_BITS = 15;

// For every plane byte, its eight pixels as bytes of 0 or 1 in screen order (the high bit is
// the leftmost pixel), packed so that one copy puts them in a row buffer.
constexpr std::array<std::uint64_t, 256> PLANE_PIXELS = [] {
    std::array<std::uint64_t, 256> table{};
    for (int value = 0; value < 256; ++value) {
        std::array<std::uint8_t, 8> pixels{};
        for (int i = 0; i < 8; ++i) {
            pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((value >> (7 - i)) & 1);
        }
        // The pixels keep their memory order inside the integer, so copying it out later gives
        // screen order whatever the machine's byte order. For example, value 0xA0 becomes the
        // bytes 1, 0, 1, 0, 0, 0, 0, 0.
        table[static_cast<std::size_t>(value)] = services::bit_cast<std::uint64_t>(pixels);
    }
    return table;
}();

struct Rect {
    int left;
    int top;
    int width;
    int height;
};

// The last column and row are inclusive, hence the - 1: a block as wide as the screen passes at
// left 0 and fails at left 1.
bool on_screen(const Rect& rect) {
    return rect.left >= 0 && rect.top >= 0 && rect.left + rect.width - 1 <= LAST_X &&
           rect.top + rect.height - 1 <= LAST_Y;
}

// Rounds up to whole bytes, so a width of 10 takes 2 bytes in each plane row.
std::size_t plane_row_bytes(int width) {
    return static_cast<std::size_t>((width + 7) / 8);
}

std::uint8_t byte_at(std::span<const std::byte> bytes, std::size_t offset) {
    return std::to_integer<std::uint8_t>(bytes[offset]);
}

// Low byte first, matching write_u16: bytes 0x40, 0x01 read as 320. The result is 0 to 65535,
// never negative.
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
            // The last byte may reach past the row. With 10 pixels, the second byte holds pixels 8
            // and 9 in its top two bits and the other six stay 0.
            if (pixel < colours.size()) {
                bits |= ((colours[pixel] >> plane) & 1u) << (7 - i);
            }
        }
        out[byte] = static_cast<std::byte>(bits);
    }
}

// The colours of one block row: four plane rows of `stride` bytes, into stride * 8 colours.
void unpack_row(const std::byte* planes, std::size_t stride, std::uint8_t* colours) {
    const std::byte* plane1 = planes + stride;
    const std::byte* plane2 = plane1 + stride;
    const std::byte* plane3 = plane2 + stride;
    for (std::size_t byte = 0; byte < stride; ++byte) {
        // Each table byte is 0 or 1, so shifting by up to 3 never carries into the neighbouring
        // pixel's byte. A pixel set in planes 0 and 2 comes out as 1 | 4 = 5.
        const std::uint64_t eight = PLANE_PIXELS[std::to_integer<std::uint8_t>(planes[byte])] |
                                    PLANE_PIXELS[std::to_integer<std::uint8_t>(plane1[byte])] << 1 |
                                    PLANE_PIXELS[std::to_integer<std::uint8_t>(plane2[byte])] << 2 |
                                    PLANE_PIXELS[std::to_integer<std::uint8_t>(plane3[byte])] << 3;
        std::memcpy(colours + byte * 8, &eight, sizeof eight);
    }
}

// The colours of `block` (its header and planes), a rect.width x rect.height block.
const DecodedBlock& decoded(std::span<const std::byte> block, const Rect& rect) {
    // The returned reference is to this shared state, so it holds the block's colours only until a
    // different block is decoded.
    DecodedBlock& last = machine().last_decoded;
    // Sizes are compared first so that memcmp never reads beyond the shorter buffer. The bytes
    // include the header, so a match also means the same width and height, and the stored pitch
    // still fits.
    const bool unchanged = block.size() == last.bytes.size() &&
                           std::memcmp(block.data(), last.bytes.data(), block.size()) == 0;
    if (unchanged) {
        return last;
    }
    last.bytes.assign(block.begin(), block.end());
    const std::size_t stride = plane_row_bytes(rect.width);
    // Whole plane bytes are unpacked, so rows are padded to a multiple of 8 colours: a width of 10
    // gives a pitch of 16. Sizing rows by the width alone would let unpack_row write past the end
    // of the buffer.
    last.pitch = stride * 8;
    last.colours.resize(last.pitch * static_cast<std::size_t>(rect.height));
    const std::byte* planes = last.bytes.data() + HEADER_BYTES;
    for (std::size_t row = 0; row < static_cast<std::size_t>(rect.height); ++row) {
        unpack_row(planes + row * PLANES * stride, stride, last.colours.data() + row * last.pitch);
    }
    return last;
}

// The new colour of a screen pixel s under a block pixel c.
template <PutAction ACTION> std::uint8_t combined(std::uint8_t s, std::uint8_t c) {
    if constexpr (ACTION == PutAction::put_or) {
        return s | c;
    } else if constexpr (ACTION == PutAction::put_and) {
        return s & c;
    } else if constexpr (ACTION == PutAction::put_inverted) {
        // The screen's colour plays no part here: block colour 5 gives 10 over anything.
        return c ^ ALL_BITS;
    } else {
        static_assert(ACTION == PutAction::put_xor);
        // Putting the same block twice at one place restores the screen: 6 ^ 5 = 3, then 3 ^ 5 =
        // 6.
        return s ^ c;
    }
}

// One action's loop, so that the pixel loop carries no choice of action.
template <PutAction ACTION>
void combine_rows(const platform::Framebuffer::RectPixels& rect, const DecodedBlock& block) {
    // The loop stops at the block's real width, so the padding colours up to the pitch never reach
    // the screen.
    const auto width = static_cast<std::size_t>(rect.width);
    for (int line = 0; line < rect.height; ++line) {
        std::uint8_t* row = rect.row(line);
        const std::uint8_t* colours =
            block.colours.data() + static_cast<std::size_t>(line) * block.pitch;
        for (std::size_t i = 0; i < width; ++i) {
            row[i] = combined<ACTION>(row[i], colours[i]);
        }
    }
}

void draw_block(const Rect& rect, const DecodedBlock& block, PutAction action) {
    platform::Framebuffer& screen = host().screen();
    // Deferred in a lambda so that the replace case, which hands the colours straight to
    // write_rect, does not ask for a writable rectangle it would not use.
    const auto pixels = [&] {
        return screen.rect_to_write(rect.left, rect.top, rect.width, rect.height);
    };
    switch (action) {
    case PutAction::put_or:
        return combine_rows<PutAction::put_or>(pixels(), block);
    case PutAction::put_and:
        return combine_rows<PutAction::put_and>(pixels(), block);
    case PutAction::put_inverted:
        return combine_rows<PutAction::put_inverted>(pixels(), block);
    case PutAction::put_replace:
        return screen.write_rect(rect.left, rect.top, rect.width, rect.height, block.colours.data(),
                                 block.pitch);
    case PutAction::put_xor:
        return combine_rows<PutAction::put_xor>(pixels(), block);
    }
}

// The enum has a fixed 16-bit underlying type, so a caller can cast any such number to it. This
// check keeps draw_block's switch to the actions it handles.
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
    // The two corners may come in any order and both belong to the rectangle: x values 20 and 11
    // give left 11 and width 10.
    const Rect rect{std::min<int>(first.x, second.x), std::min<int>(first.y, second.y),
                    std::abs(second.x - first.x) + 1, std::abs(second.y - first.y) + 1};
    const std::span<std::byte> bytes = std::as_writable_bytes(storage.subspan(start_element));
    // A rectangle reaching off the screen has no pixels to take there: refused like one that
    // does not fit.
    if (!on_screen(rect) || image_block_size(rect.width, rect.height) > bytes.size()) {
        raise_error(ErrorCode::illegal_function_call, Service::capture_image);
    }
    // The header is written only after the size check, so a refused capture leaves the storage as
    // it was.
    write_u16(bytes, 0, rect.width);
    write_u16(bytes, 2, rect.height);
    const std::size_t stride = plane_row_bytes(rect.width);
    const platform::Framebuffer& screen = host().screen();
    std::size_t offset = HEADER_BYTES;
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const auto colours = screen.row(y).subspan(static_cast<std::size_t>(rect.left),
                                                   static_cast<std::size_t>(rect.width));
        // The plane order within a row must match the one unpack_row reads.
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
    // At least one element must remain, since its 4 bytes are the header read below.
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
    // Cutting the span to the block's own size keeps later array elements out of the comparison in
    // decoded, so changing them does not force a new unpacking.
    draw_block(rect, decoded(bytes.first(image_block_size(rect.width, rect.height)), rect), action);
}

} // namespace klot::services
