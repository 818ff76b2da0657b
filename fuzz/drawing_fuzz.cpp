// Drawing services with arbitrary arguments: nothing may crash, write outside the screen or
// the caller's storage, and every refusal must be the service's own run-time error.
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "backends/backends.h"
#include "fuzz/fuzz_input.h"
#include "services/circles_and_fill.h"
#include "services/image_blocks.h"
#include "services/machine.h"
#include "services/screen_and_boxes.h"

namespace {

using namespace klot;
using services::Real;

constexpr std::size_t GUARD = 64;
constexpr std::uint8_t GUARD_BYTE = 0xA5;

// One platform serves every input of the process; only the Machine on top of it is made anew for
// each.
platform::Platform& fuzz_platform() {
    static std::unique_ptr<platform::Platform> platform = backends::make_headless_platform({});
    return *platform;
}

// Caller storage of Reals with guard bytes on both sides.
struct GuardedStorage {
    // The guards are filled along with the elements, so the Reals start out holding the guard
    // pattern too. With 0 elements the two guards meet and reals() is an empty span.
    explicit GuardedStorage(std::size_t elements)
        : bytes(GUARD + elements * sizeof(Real) + GUARD, GUARD_BYTE), count(elements) {}
    std::span<Real> reals() { return {reinterpret_cast<Real*>(bytes.data() + GUARD), count}; }
    bool guards_intact() const {
        // One pass checks both ends: i = 0 looks at the first and the last byte, i = 63 at the
        // guard bytes next to the Reals.
        for (std::size_t i = 0; i < GUARD; ++i) {
            if (bytes[i] != GUARD_BYTE || bytes[bytes.size() - 1 - i] != GUARD_BYTE) {
                return false;
            }
        }
        return true;
    }
    std::vector<std::uint8_t> bytes; // new[] aligns far beyond a Real
    std::size_t count;
};

void run_operation(fuzz::FuzzInput& in, GuardedStorage& storage) {
    switch (in.byte() % 12) {
    case 0:
        services::set_first_point(in.real(), in.real());
        break;
    case 1:
        services::set_second_point(in.real(), in.real());
        break;
    case 2:
        services::set_arc_start(in.real());
        break;
    case 3:
        services::set_arc_end(in.real());
        break;
    case 4:
        services::set_aspect(in.real());
        break;
    case 5:
        services::draw_circle(in.real(), in.int16());
        break;
    case 6:
        services::flood_fill(in.int16(), in.int16());
        break;
    case 7:
        services::fill_box(in.int16(), in.int16(), static_cast<std::int16_t>(in.byte() % 4));
        break;
    case 8:
        // The second argument runs from 0 to count + 1, so it can point past the storage: with 3
        // elements it may be 3 or 4. Adding 2 also keeps the divisor above zero when the storage
        // is empty.
        services::capture_image(storage.reals(), in.byte() % (storage.count + 2));
        break;
    case 9:
        services::put_image(storage.reals(), static_cast<services::PutAction>(in.byte() % 6),
                            in.byte() % (storage.count + 2));
        break;
    case 10:
        services::clear_screen(static_cast<std::int16_t>(in.byte() % 5) - 2);
        break;
    default: {
        std::array<std::optional<int>, 5> options;
        // At most 5 options, as many as the array holds. Byte 255 leaves one out, 254 gives 12,
        // 253 gives 300 and the rest give 0 to 15: the bytes 2, 254, 255 make the list {12, none}.
        std::size_t count = in.byte() % 6;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t value = in.byte();
            if (value != 255) {
                options[i] = value == 254 ? 12 : value == 253 ? 300 : value % 16;
            }
        }
        services::set_screen_mode(std::span(options.data(), count));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::Platform& platform = fuzz_platform();
    services::Machine machine(platform);
    const services::MachineInUse in_use(machine);
    fuzz::FuzzInput in({data, size});
    const std::array<std::optional<int>, 1> mode12{12};
    // A first byte of 0, which an empty input also yields, leaves the machine in its starting
    // mode, so the services are tried there as well.
    if (in.byte() != 0) {
        services::set_screen_mode(mode12);
    }
    GuardedStorage storage(in.byte() % 600);
    for (int operations = 0; operations < 64 && !in.empty(); ++operations) {
        try {
            // Caught for each operation, so a refusal does not end the sequence. Any other
            // exception leaves the function and stops the fuzzer.
            run_operation(in, storage);
        } catch (const services::RunTimeError&) {
        }
    }
    // Checked once after all operations: an abort here says that one of them wrote outside the
    // storage, not which.
    if (!storage.guards_intact()) {
        std::abort();
    }
    for (std::uint8_t colour : platform.screen().pixels()) {
        if (colour > 15) {
            std::abort();
        }
    }
    return 0;
}
