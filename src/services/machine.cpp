#include "services/machine.h"

namespace klot::services::detail {

constinit thread_local Machine* current_machine = nullptr;

} // namespace klot::services::detail
