#pragma once

#include <string>

namespace klot::services {

// "d.ddd...e+xx" with digits after the point, exactly rounded, as printf's %.*e writes it in
// the C locale.
std::string scientific_text(double value, int digits);

// The fewest digits that read back to the same float, in fixed notation ("5000", "0.1",
// "-0"): std::to_chars's shortest fixed form, which not every standard library has for floats.
std::string shortest_fixed_text(float value);

} // namespace klot::services
