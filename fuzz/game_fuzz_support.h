#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "game/game.h"
#include "services/system.h"
#include "session/backend_options.h"

namespace klot::fuzz {

// How long one fuzzed game may run, in frames.
constexpr std::uint64_t FUZZ_MAX_POLLS = 3000;

struct GameEnded {
    int exit_status;
};

[[noreturn]] inline void game_ended(int status) {
    throw GameEnded{status};
}
// The game's own calls are always valid: a refusal here is a fault.
[[noreturn]] inline void game_refused(const services::RunTimeError&) {
    std::abort();
}

// Runs the whole game from its start on a fresh headless machine until it ends.
inline void run_whole_game(session::BackendOptions options) {
    options.max_polls = FUZZ_MAX_POLLS;
    options.fixed_clock = platform::TimeOfDay{12, 0, 0, 50};
    std::unique_ptr<platform::Platform> machine = backends::make_headless_platform(options);
    services::attach_platform(*machine);
    services::install_hooks({game_ended, game_refused, nullptr});
    services::reset_services();
    game::game_state = {};
    try {
        game::game_main();
    } catch (const GameEnded& ended) {
        if (ended.exit_status != 0) {
            std::abort();
        }
    }
    machine->close_display();
}

} // namespace klot::fuzz
