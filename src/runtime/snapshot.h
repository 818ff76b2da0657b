#pragma once

#include <any>

#include "game/game.h"
#include "platform/platform.h"
#include "services/machine.h"

namespace klot::runtime {

// A run where it stands at one of its waits: everything it would go on from. A plain value:
// a copy restored into a run on the same kind of host goes on exactly as the original would.
struct Snapshot {
    game::Game game;                 // the game's variables and where its routine stands
    services::MachineState services; // screen mode, cursor, drawn cells, generator, counts
    platform::DeviceState devices;   // screen and palette, key queue, frames begun
    std::any host;                   // the host's own: machine time, script place, recording
    platform::Wait wait;             // the wait the run stands at, which its host answers next
    bool ended = false;              // the program had ended: a run from here ends at once
};

} // namespace klot::runtime
