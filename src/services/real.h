#pragma once

namespace klot::services {

// Every number of the game: a 32-bit IEEE 754 single-precision value.
using Real = float;
static_assert(sizeof(Real) == 4);

} // namespace klot::services
