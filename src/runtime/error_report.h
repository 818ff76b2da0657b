#pragma once

#include <string>
#include <string_view>

#include "services/run_time_error.h"

namespace klot::runtime {

// The module name every report carries, filled with blanks to 8 characters.
constexpr std::string_view MODULE_NAME = "KLOT    ";
constexpr std::string_view HIT_ANY_KEY = "Hit any key to return to system";

// The report's one line, without line ends: "Overflow in module KLOT     at address 0003:0012".
std::string error_report_line(const services::RunTimeError& error);
// What goes to standard error: the line on a line of its own, so it never continues a line
// that something else left unfinished on the terminal.
std::string error_report(const services::RunTimeError& error);

// The extra line for a set_screen_mode that failed because no window could be opened.
constexpr std::string_view NO_DISPLAY_HINT =
    "klot: no window could be opened; try 'klot --headless' to run without one";

} // namespace klot::runtime
