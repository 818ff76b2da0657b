/*
 * Defines the per-thread pointer to the machine in use, initially null.
 */
#include "services/machine.h"

namespace klot::services::detail {

[[gnu::tls_model("local-exec")]] constinit thread_local Machine* current_machine = nullptr;

} // namespace klot::services::detail
