/*
 * Turns the program's options into the settings a session backend takes, and ties that backend to
 * its run through callbacks. The callbacks hold the run by reference, so the run must outlive the
 * returned value and its copies. Those that read the game fetch its state anew at each call, never
 * a copy from setup time.
 */
#include "runtime/backend_setup.h"

#include <cmath>
#include <utility>

#include "game/game.h"
#include "runtime/check_fields.h"
#include "runtime/court_view.h"

namespace klot::runtime {

namespace {

session::SpeedSteps game_speed(const game::GameState& state) {
    // Steps below the start delay: 0 at the start, negative if the delay has grown past it. The
    // rounding keeps a quotient just under 3 at 3, where a plain cast would give 2.
    const auto steps = (game::START_FRAME_DELAY - state.frame_delay) / game::SPEED_KEY_STEP;
    return {static_cast<int>(std::lround(steps)),
            static_cast<int>(game::START_FRAME_DELAY / game::SPEED_KEY_STEP)};
}

session::ComputerOptions computer_options(const Options& options, const Run& run) {
    session::ComputerOptions computer;
    if (!options.computer) {
        return computer;
    }
    const int level = options.computer_level.value_or(session::DEFAULT_COMPUTER_LEVEL);
    // Each test rules out only the opposite side, so a value that is neither left nor right sets
    // both levels.
    if (*options.computer != ComputerSide::right) {
        computer.left_level = level;
    }
    if (*options.computer != ComputerSide::left) {
        computer.right_level = level;
    }
    computer.look = [&run] { return court_view(run.game_state()); };
    return computer;
}

} // namespace

session::BackendOptions backend_options(const Options& options,
                                        std::shared_ptr<const session::Script> script,
                                        std::shared_ptr<files::GrowingFile> recording, Run& run) {
    session::BackendOptions backend;
    backend.session.script = std::move(script);
    backend.session.record_path = options.record_path;
    backend.session.record_file = std::move(recording);
    backend.session.check_fields = [&run] { return check_fields(run.game_state()); };
    backend.session.points_scored = [&run] { return points_scored(run.game_state()); };
    backend.session.verify = !options.verify_path.empty();
    // Here the backend reports into the run, which is why run is not const.
    backend.session.verified = [&run](const session::VerifyReport& report) {
        run.note_verdict(report);
    };
    backend.session.output_failed = [&run] { run.note_output_failure(); };
    backend.session.fixed_clock = options.clock;
    backend.session.max_frames = options.max_frames;
    backend.session.save_state = [&run](const std::string& path) { return run.save_state(path); };
    backend.scale = options.scale;
    backend.fullscreen = options.fullscreen;
    backend.mute = options.mute;
    backend.keys = options.keys;
    backend.pads_swapped = options.pads_swapped;
    backend.session.computer = computer_options(options, run);
    backend.display_lost = [&run] { run.end_without_display(); };
    backend.speed = [&run] { return game_speed(run.game_state()); };
    return backend;
}

} // namespace klot::runtime
