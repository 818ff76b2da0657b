/*
 * Defines the current-machine pointer, null until a MachineInUse guard sets it.
 */
#include "services/machine.h"

namespace klot::services::detail {

constinit Machine* current_machine = nullptr;

} // namespace klot::services::detail
