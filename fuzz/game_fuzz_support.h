#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "backends/backends.h"
#include "game/game.h"
#include "services/machine.h"
#include "services/tone_pause_end.h"

namespace klot::fuzz {

// How long one fuzzed game may run, in frames.
constexpr std::uint64_t FUZZ_MAX_FRAMES = 3000;

// Runs the whole game from its start on a fresh headless machine until it ends.
inline void run_whole_game(session::BackendOptions options) {
    options.session.max_frames = FUZZ_MAX_FRAMES;
    options.session.fixed_clock = platform::TimeOfDay{12, 0, 0, 50};
    std::unique_ptr<platform::Platform> host = backends::make_headless_platform(options);
    services::Machine machine(*host);
    const services::MachineInUse in_use(machine);
    game::Game game;
    try {
        game::play(game);
    } catch (const services::ProgramEnded& ended) {
        if (ended.exit_status != 0) {
            std::abort();
        }
    } catch (const services::RunTimeError&) {
        std::abort(); // the game's own calls are always valid: a refusal here is a fault
    }
    host->close_display();
}

} // namespace klot::fuzz
