/*
 * Maps error codes to message texts and throws run-time errors addressed by service and call.
 */
#include "services/run_time_error.h"

#include "services/machine.h"

namespace klot::services {

std::string_view error_message(int code) {
    switch (code) {
    case 5:
        return "Illegal function call";
    case 6:
        return "Overflow";
    case 7:
        return "Out of memory";
    case 9:
        return "Subscript out of range";
    default:
        return "Unprintable error";
    }
}

void raise_error(ErrorCode code, Service service) {
    // Reads the count as it stands, so a service must call count_call before it can raise an
    // error.
    const std::uint16_t count = machine().call_counts[static_cast<std::size_t>(service)];
    throw RunTimeError{static_cast<int>(code), {static_cast<std::uint16_t>(service), count}};
}

} // namespace klot::services
