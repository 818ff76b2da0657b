#pragma once
// The player's keys as PC keys, as the page reads them; the window reads the same keys.

#include <optional>

#include "backends/watch/replay_player.h"
#include "platform/pc_keys.h"

namespace klot::watch {

// The command a key press gives (Space, + and -, the arrows, Page Up and Down, Home and End,
// [ and ]); nothing for any other key.
std::optional<Command> command_of_key(const platform::KeyPress& press);

} // namespace klot::watch
