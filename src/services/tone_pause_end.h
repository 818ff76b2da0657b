#pragma once

#include <cstdint>

#include "platform/run_steps.h"

namespace klot::services {

// Clock ticks a pause with a time limit lasts; 0 when the limit sets no countdown.
std::uint32_t pause_ticks(std::int32_t limit_seconds);

void beep();
// Waits for a key-down event of any key (or the time limit, 1 to 131,071 seconds); the key
// stays for the queue and no queued key is taken.
void wait_for_key(std::int32_t limit_seconds);
// The same, for a routine that stops where it waits: the wait to hand its host, whose answer
// goes to end_if_quit.
platform::Wait key_wait(std::int32_t limit_seconds);
// Thrown by end_program: the program that runs the game saves what it was asked to, gives the
// display back and ends with this status.
struct ProgramEnded {
    int exit_status;
};

// Ends the program with exit status 0.
[[noreturn]] void end_program();
// Ends the program when the host answered a wait with quit.
inline void end_if_quit(platform::Flow answer) {
    if (answer == platform::Flow::quit) {
        end_program();
    }
}
// Has the machine's host carry out a wait, blocking, and ends the program when it answers
// quit.
void carry_out(const platform::Wait& wait);

} // namespace klot::services
