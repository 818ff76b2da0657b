#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "services/run_time_error.h"

namespace klot::services {

// What the run-time support lends the services: how the program ends, and how idle
// time passes. end and run_time_error must not return.
struct SystemHooks {
    void (*end)(int exit_status) = nullptr;
    void (*run_time_error)(const RunTimeError& error) = nullptr;
    void (*idle_steps)(std::uint64_t steps) = nullptr;
};

// Thrown by end_program when no end hook is installed, as in unit tests.
struct ProgramEnded {
    int exit_status;
};

void install_hooks(const SystemHooks& hooks);
const SystemHooks& hooks();

// The machine the services draw on and read from. Attach one before any service runs.
void attach_platform(platform::Platform& platform);
platform::Platform& machine();

// Puts every service's own state (graphics state, text cursor, generator, call counts) back
// to its value at program start; for tests that run several programs in one process.
void reset_services();

} // namespace klot::services
