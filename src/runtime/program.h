#pragma once

#include <functional>
#include <memory>

#include "platform/platform.h"
#include "runtime/options.h"
#include "session/verifier.h"

namespace klot::runtime {

// Exit status after a run-time error. The original handed back 0 even then; a failure
// reported as success helps no script that runs the game, so ours says 1.
constexpr int ERROR_EXIT_STATUS = 1;

// How long the error report lets keys already on their way arrive before it empties the
// queue and waits for a fresh one.
constexpr double ERROR_KEY_DELAY_SECONDS = 0.25;

// What a run plays on its machine: the game, or in tests a few service calls.
using Routine = std::function<void()>;

// One run on a machine switched on afresh: plays the routine until the program ends (Escape,
// the end of input, a closed window, a run-time error, which it reports), then saves the
// screenshot and state asked for, gives the display back and flushes standard output.
// Returns the exit status; the process goes on, and a next run starts as a fresh process.
int run_program(const Options& options, std::unique_ptr<platform::Platform> hardware,
                const Routine& routine = {});

// An output of the running run could not be written (its message is printed): the run ends
// with OUTPUT_FAILED_EXIT_STATUS rather than 0.
void note_output_failure();
// The verdict of --verify, printed as the run ends; its exit status replaces the run's.
void note_verdict(const session::VerifyReport& report);

// The display has gone: saves the screenshot and state the run was asked for, says so on
// standard error and exits the process with DISPLAY_LOST_EXIT_STATUS, touching neither the
// display nor the X library (whose own handler would exit with 1 and leave the outputs).
[[noreturn]] void end_without_display();

// Whether standard output goes to the console rather than into a file or a pipe.
bool output_is_console();

} // namespace klot::runtime
