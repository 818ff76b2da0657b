#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "runtime/options.h"
#include "services/run_time_error.h"

namespace klot::runtime {

// Exit status after a run-time error. The original handed back 0 even then; a failure
// reported as success helps no script that runs the game, so ours says 1.
constexpr int ERROR_EXIT_STATUS = 1;

// Exit status when the display went away during the run (an X server killed or ended).
constexpr int DISPLAY_LOST_EXIT_STATUS = 3;

// How long the error report lets keys already on their way arrive before it empties the
// queue and waits for a fresh one.
constexpr double ERROR_KEY_DELAY_SECONDS = 0.25;

// Takes the machine over for the rest of the run, attaches it to the services and installs
// the hooks through which every end of the program passes (shut_down).
void start_program(const Options& options, std::unique_ptr<platform::Platform> machine);

// Saves the screenshot and state asked for, gives the display back, flushes standard output
// and exits with exit_status; whatever ended the program comes here.
[[noreturn]] void shut_down(int exit_status);

// The display has gone: saves the screenshot and state asked for, says so on standard error
// and exits with DISPLAY_LOST_EXIT_STATUS, touching neither the display nor the X library.
[[noreturn]] void end_without_display();

// The run-time error report, on standard error and on the screen when one is shown, then
// shut_down with ERROR_EXIT_STATUS.
[[noreturn]] void report_run_time_error(const services::RunTimeError& error);

// Lets the machine time of a frame that idled for this many steps pass.
void pass_idle_time(std::uint64_t steps);

// Whether standard output goes to the console rather than into a file or a pipe.
bool output_is_console();

// A machine for builds without the window backend: its display never opens, so the game's
// set_screen_mode fails as on a PC without a VGA.
std::unique_ptr<platform::Platform> make_displayless_platform();

} // namespace klot::runtime
