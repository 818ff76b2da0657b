#include "services/keyboard_and_texts.h"

#include <array>
#include <optional>
#include <utility>

#include "services/machine.h"
#include "services/run_time_error.h"
#include "services/tone_pause_end.h"

namespace klot::services {

namespace {

// Keys of a separate cursor block carry one of these instead of the character code 0.
constexpr std::uint8_t CURSOR_BLOCK_MARK = 224;
constexpr std::uint8_t CURSOR_BLOCK_MARK_OTHER = 240;
// A character code the keyboard handling uses internally; such a key is never a text.
constexpr std::uint8_t DROPPED_CHAR_CODE = 253;
// The break key leaves an entry of character code 0 and scan code 0.
constexpr std::uint8_t BREAK_SCAN_CODE = 0;
constexpr int MAX_CHAR_CODE = 255;

struct ScanCodeRange {
    std::uint8_t first;
    std::uint8_t last;
};

constexpr std::array<ScanCodeRange, 9> KNOWN_SCAN_CODES{{
    {3, 3},
    {15, 25},
    {30, 38},
    {44, 50},
    {59, 68},
    {71, 73},
    {75, 75},
    {77, 77},
    {79, 140},
}};

Text one_byte(std::uint8_t byte) {
    return Text(1, static_cast<char>(byte));
}

// A redirected standard input stands in for the keyboard, byte by byte, the byte 0 included.
KeyText next_input_byte() {
    std::optional<std::uint8_t> byte = host().read_input_byte();
    if (!byte) {
        end_program();
    }
    return one_byte(*byte);
}

// The text of one queue entry; nullopt for the break key, which the key poll skips.
std::optional<KeyText> text_of_key(platform::Key key) {
    std::uint8_t char_code = key.char_code;
    if (char_code == CURSOR_BLOCK_MARK || char_code == CURSOR_BLOCK_MARK_OTHER) {
        char_code = 0;
    }
    if (char_code == DROPPED_CHAR_CODE) {
        return KeyText{};
    }
    if (char_code != 0) {
        return one_byte(char_code);
    }
    if (key.scan_code == BREAK_SCAN_CODE) {
        return std::nullopt;
    }
    if (!is_known_scan_code(key.scan_code)) {
        return KeyText{};
    }
    KeyText text = one_byte(0);
    text.push_back(static_cast<char>(key.scan_code));
    return text;
}

KeyText next_queued_key() {
    for (;;) {
        std::optional<platform::Key> key = host().keys().pop();
        if (!key) {
            return {};
        }
        if (std::optional<KeyText> text = text_of_key(*key)) {
            return std::move(*text);
        }
    }
}

} // namespace

bool is_known_scan_code(std::uint8_t scan_code) {
    for (const ScanCodeRange& range : KNOWN_SCAN_CODES) {
        if (scan_code >= range.first && scan_code <= range.last) {
            return true;
        }
    }
    return false;
}

KeyText poll_key() {
    carry_out(key_poll_wait());
    return read_polled_key();
}

KeyText read_polled_key() {
    count_call(Service::poll_key);
    // The platform looks at standard input once and keeps the answer.
    if (host().input_source() == platform::InputSource::stream) {
        return next_input_byte();
    }
    return next_queued_key();
}

void copy_text(const Text& source, Text& destination) {
    destination = source;
}

Text concat_text(std::string_view a, std::string_view b) {
    count_call(Service::concat_text);
    if (a.size() + b.size() > MAX_TEXT_LENGTH) {
        raise_error(ErrorCode::illegal_function_call, Service::concat_text);
    }
    // Built from the pieces, so a key text's single bytes are stored without a library call.
    Text joined(a);
    joined.append(b);
    return joined;
}

Text char_text(int code) {
    count_call(Service::char_text);
    if (code < 0 || code > MAX_CHAR_CODE) {
        raise_error(ErrorCode::illegal_function_call, Service::char_text);
    }
    return one_byte(static_cast<std::uint8_t>(code));
}

} // namespace klot::services
