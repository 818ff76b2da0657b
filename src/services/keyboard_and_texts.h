#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/run_steps.h"

namespace klot::services {

constexpr std::size_t MAX_TEXT_LENGTH = 32767;

// A text: 0 to 32,767 raw bytes (the byte 0 allowed) with value semantics.
using Text = std::string;
// What a key poll returns: empty, one character code, or the byte 0 and a scan code.
using KeyText = Text;

enum class Order { less, equal, greater };

// The oldest key of the queue as a KeyText, or the empty text; never waits. With a
// redirected standard input, its next byte; its end ends the program.
KeyText poll_key();
// The same in two halves, for a routine that stops where it waits: the wait to hand the host,
// and, once it answered go_on, the key the key poll reads. An answer of quit goes to end_if_quit.
constexpr platform::Wait key_poll_wait() {
    return {platform::WaitKind::frame, 0, 0};
}
KeyText read_polled_key();
void copy_text(const Text& source, Text& destination);
// A text made for the copy, as a key poll's, is moved, not copied: inline, as every frame has one.
inline void copy_text(Text&& source, Text& destination) {
    destination = std::move(source);
}
// Byte by byte as unsigned values; a shorter text that is a prefix is the smaller. Inline, as
// the game compares each frame's key with its whole key table.
inline Order compare_text(std::string_view a, std::string_view b) {
    // Key texts are one or two bytes: a first byte that differs decides without a library call.
    if (!a.empty() && !b.empty() && a[0] != b[0]) {
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? Order::less
                                                                                   : Order::greater;
    }
    // char_traits<char> orders bytes as unsigned char, so 128..255 sort above 0..127.
    const int order = a.compare(b);
    if (order < 0) {
        return Order::less;
    }
    return order == 0 ? Order::equal : Order::greater;
}
Text concat_text(std::string_view a, std::string_view b);
Text char_text(int code);

// True for the scan codes that a key poll returns after the byte 0.
bool is_known_scan_code(std::uint8_t scan_code);

} // namespace klot::services
