/*
 * Formats a run-time error as a one-line report with module name and address, and as the text with
 * line ends around it. It only builds strings; printing is left to the caller.
 */
#include "runtime/error_report.h"

#include <array>
#include <cstdio>

namespace klot::runtime {

namespace {

// Four upper-case hexadecimal digits, as the PC's segment:offset addresses are written.
std::string hex4(std::uint16_t value) {
    // Four digits and the closing null, enough for any 16-bit value: 18 becomes "0012".
    std::array<char, 5> digits{};
    std::snprintf(digits.data(), digits.size(), "%04X", static_cast<unsigned>(value));
    return digits.data();
}

} // namespace

std::string error_report_line(const services::RunTimeError& error) {
    std::string line{services::error_message(error.code)};
    line += " in module ";
    line += MODULE_NAME;
    line += " at address ";
    line += hex4(error.address.segment);
    line += ':';
    line += hex4(error.address.offset);
    return line;
}

std::string error_report(const services::RunTimeError& error) {
    std::string report(1, '\n');
    report += error_report_line(error);
    report += '\n';
    return report;
}

} // namespace klot::runtime
