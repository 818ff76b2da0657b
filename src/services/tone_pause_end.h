#pragma once

#include <cstdint>

namespace klot::services {

// Clock ticks a pause with a time limit lasts; 0 when the limit sets no countdown.
std::uint32_t pause_ticks(std::int32_t limit_seconds);

void beep();
// Waits for a key-down event of any key (or the time limit, 1 to 131,071 seconds); the key
// stays for the queue and no queued key is taken.
void wait_for_key(std::int32_t limit_seconds);
// Thrown by end_program: the program that runs the game saves what it was asked to, gives the
// display back and ends with this status.
struct ProgramEnded {
    int exit_status;
};

// Ends the program with exit status 0.
[[noreturn]] void end_program();

} // namespace klot::services
