#pragma once

#include "backends/start/start_screen.h"
#include "session/key_bindings.h"
#include "session/remembered_choices.h"

namespace klot::start {

// The start screen's choices from what the settings file remembered and the keys in use.
Choices choices_from(const session::RememberedChoices& remembered,
                     const session::KeyBindings& keys);

// What of the start screen's choices the settings file remembers, beside the keys.
session::RememberedChoices remembered_of(const Choices& choices);

} // namespace klot::start
