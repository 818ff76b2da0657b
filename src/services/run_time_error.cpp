#include "services/run_time_error.h"

#include <array>
#include <cstdlib>

#include "services/system.h"

namespace klot::services {

namespace {
constexpr std::size_t SERVICE_COUNT = static_cast<std::size_t>(Service::wait_for_key) + 1;
std::array<std::uint16_t, SERVICE_COUNT> call_counts{};
} // namespace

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

void count_call(Service service) {
    ++call_counts[static_cast<std::size_t>(service)];
}

void reset_call_counts() {
    call_counts.fill(0);
}

void raise_error(ErrorCode code, Service service) {
    RunTimeError error{
        static_cast<int>(code),
        {static_cast<std::uint16_t>(service), call_counts[static_cast<std::size_t>(service)]}};
    if (hooks().run_time_error == nullptr) {
        throw error;
    }
    hooks().run_time_error(error);
    std::abort(); // the hook must not return
}

} // namespace klot::services
