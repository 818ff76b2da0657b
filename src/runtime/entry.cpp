#include "runtime/entry.h"

namespace klot::runtime {

int run(int, char**) { return 0; }

} // namespace klot::runtime
