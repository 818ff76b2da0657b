#pragma once

#include <optional>

#include "backends/start/start_screen.h"
#include "platform/pc_keys.h"

namespace klot::start {

// A pad's press as the window and the page make it (either paddle's keys from the D-pad or
// the stick, the serve from the south button, Escape from the east button or a long Start or
// Back) as the screen's command; nothing for a press that is none.
std::optional<Command> command_of_pad(const platform::KeyPress& press);

} // namespace klot::start
