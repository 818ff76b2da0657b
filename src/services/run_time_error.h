#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace klot::services {

enum class ErrorCode : int {
    illegal_function_call = 5,
    overflow = 6,
    out_of_memory = 7,
    subscript_out_of_range = 9,
};

// Every service entry point, numbered; the number is the segment of a run-time error's address.
enum class Service : std::uint16_t {
    set_screen_mode = 1,
    clear_screen,
    fill_box,
    capture_image,
    put_image,
    draw_circle,
    flood_fill,
    locate_cursor,
    print_text,
    print_number,
    poll_key,
    concat_text,
    char_text,
    wait_for_key,
};

constexpr std::size_t SERVICE_COUNT = static_cast<std::size_t>(Service::wait_for_key) + 1;
// How many times each service has been called, by its number.
using CallCounts = std::array<std::uint16_t, SERVICE_COUNT>;

// The failing call's place: the service's number, and which call of that service it was
// (counted from 1, low 16 bits), so a report tells a developer exactly which call failed.
struct ErrorAddress {
    std::uint16_t segment;
    std::uint16_t offset;
};

// What a run-time error carries to the entry point.
struct RunTimeError {
    int code;
    ErrorAddress address;
};

// "Illegal function call" for 5 and so on; "Unprintable error" for a number without a message.
std::string_view error_message(int code);

// Throws the error for the failing call; the program that runs the game reports it.
[[noreturn]] void raise_error(ErrorCode code, Service service);

} // namespace klot::services
