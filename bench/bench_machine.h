#pragma once

#include <array>
#include <optional>

#include "platform/platform.h"
#include "services/machine.h"
#include "services/screen_and_boxes.h"

namespace klot::bench {

// Only the screen matters here: nothing waits, nothing is shown.
class BenchPlatform : public platform::Platform {
  public:
    bool open_display() override { return true; }
    void close_display() override {}
    platform::WaitEnd wait_key_down(std::uint32_t) override { return platform::WaitEnd::quit; }
    platform::Flow let_time_pass(double) override { return platform::Flow::go_on; }
    platform::TimeOfDay time_of_day() override { return {12, 0, 0, 0}; }

  protected:
    platform::Flow deliver_due_events() override { return platform::Flow::go_on; }
};

// One machine for the whole benchmark program, on the graphics screen.
inline BenchPlatform& graphics_machine() {
    static BenchPlatform machine;
    static services::Machine pc(machine);
    static const bool ready = [] {
        static const services::MachineInUse in_use(pc);
        const std::array<std::optional<int>, 1> options{12};
        services::set_screen_mode(options);
        return true;
    }();
    (void)ready;
    return machine;
}

} // namespace klot::bench
