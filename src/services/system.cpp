/*
 * Holds the process-wide hooks and the platform pointer that services reach through hooks() and
 * machine(), and resets service state between runs while leaving both of those in place.
 */
#include "services/system.h"

#include <cstdlib>

#include "services/random_and_timer.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"

namespace klot::services {

void reset_call_counts();

namespace {
SystemHooks installed_hooks;
platform::Platform* attached_platform = nullptr;
} // namespace

void install_hooks(const SystemHooks& hooks) {
    installed_hooks = hooks;
}
const SystemHooks& hooks() {
    return installed_hooks;
}

void attach_platform(platform::Platform& platform) {
    // Only the address is kept, so the platform object must outlive every later machine() call.
    attached_platform = &platform;
}

platform::Platform& machine() {
    if (attached_platform == nullptr) {
        std::abort(); // a service ran before start-up attached the machine
    }
    return *attached_platform;
}

void reset_services() {
    graphics() = GraphicsState{};
    startup_text_screen() = StartupTextScreen{};
    home_text_cursor();
    set_random_state(RANDOM_START_STATE);
    reset_call_counts();
}

} // namespace klot::services
