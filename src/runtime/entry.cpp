#include "runtime/entry.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "backends/backends.h"
#include "files/growing_file.h"
#include "game/game.h"
#include "platform/quit_signal.h"
#include "runtime/check_fields.h"
#include "runtime/court_view.h"
#include "runtime/kept_settings.h"
#include "runtime/netplay_start.h"
#include "runtime/options.h"
#include "runtime/output_checks.h"
#include "runtime/program.h"
#include "runtime/script_loading.h"
#include "runtime/settings.h"
#include "runtime/snapshot_file.h"
#include "runtime/state_json.h"
#include "runtime/window_loader.h"
#include "runtime/xdg_dirs.h"
#include "session/script.h"
#include "session/session.h"

namespace klot::runtime {

namespace {

int refuse(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return USAGE_EXIT_STATUS;
}

session::SpeedSteps game_speed(const game::GameState& state) {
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
    if (*options.computer != ComputerSide::right) {
        computer.left_level = level;
    }
    if (*options.computer != ComputerSide::left) {
        computer.right_level = level;
    }
    computer.look = [&run] { return court_view(run.game_state()); };
    return computer;
}

// The backend's callbacks reach the run they serve, made before it.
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
    backend.session.computer = computer_options(options, run);
    backend.display_lost = [&run] { run.end_without_display(); };
    backend.speed = [&run] { return game_speed(run.game_state()); };
    return backend;
}

// A window run reads the remembered settings under the command line, and remembers what the
// player chose in the window, not what this command line asked for; headless runs leave the
// settings alone. No settings are kept without a configuration folder.
std::shared_ptr<KeptSettings> remember_window(Options& options, session::BackendOptions& backend) {
    const Environment environment = process_environment();
    backend.screenshot_folder = screenshot_folder(environment).string();
    const std::filesystem::path path = settings_file(environment);
    if (path.empty()) {
        return nullptr;
    }
    const SettingsLoad loaded = load_settings(path);
    if (!loaded.report.empty()) {
        std::fprintf(stderr, "%s\n", loaded.report.c_str());
    }
    merge_settings_under(options, loaded.settings);
    backend.keys = options.keys;
    backend.scale = options.scale;
    backend.fullscreen = options.fullscreen;
    auto kept = std::make_shared<KeptSettings>(path, loaded.settings, !loaded.report.empty());
    backend.window_closed = [kept](const session::WindowLayout& layout) {
        kept->keep(with_layout(kept->settings(), layout));
    };
    return kept;
}

// The host the command line asks for, or the line to print when it cannot be made.
std::variant<std::unique_ptr<platform::Platform>, std::string>
make_host(const Options& options, session::BackendOptions backend, NetMatch match, Run& run) {
    if (match.made()) {
        return make_networked_host(std::move(backend), std::move(match), options, run);
    }
    if (options.display == Display::headless) {
        return backends::make_headless_platform(std::move(backend));
    }
    return load_window_platform(std::move(backend));
}

// A window run that the command line gives no way to play starts on the start screen.
bool wants_start_screen(const Options& options) {
    return options.display == Display::window && !options.two_players && !options.computer &&
           options.net_role == NetRole::none && options.script_path.empty() &&
           options.load_state_path.empty();
}

// Remembers the start screen's choices as the player makes them; its keys only once the
// player changed them, so that keys of the command line are not remembered.
std::function<void(const session::RememberedChoices&, const session::KeyBindings&)>
remember_start(std::shared_ptr<KeptSettings> kept, session::KeyBindings keys_shown) {
    if (!kept) {
        return {};
    }
    return [kept = std::move(kept), last = keys_shown](const session::RememberedChoices& choices,
                                                       const session::KeyBindings& keys) mutable {
        Settings settings = kept->settings();
        settings.start = choices;
        if (keys != last) {
            settings.keys = keys;
            last = keys;
        }
        kept->keep(settings);
    };
}

// The start screen's choice made into options; false when the run is not to play.
std::variant<bool, std::string> choose_on_start_screen(Options& options,
                                                       session::BackendOptions& backend,
                                                       std::shared_ptr<KeptSettings> kept) {
    backends::StartRequest request;
    request.scale = backend.scale;
    request.fullscreen = backend.fullscreen;
    request.choices = kept ? kept->settings().start : session::RememberedChoices{};
    request.keys = backend.keys;
    request.remember = remember_start(std::move(kept), backend.keys);
    if (auto failure = run_start_screen(request)) {
        return *failure;
    }
    options.keys = request.keys;
    backend.keys = request.keys;
    switch (request.choice) {
    case backends::StartChoice::two_players:
        options.two_players = true;
        return true;
    case backends::StartChoice::computer:
        options.computer = request.choices.computer_left ? ComputerSide::left : ComputerSide::right;
        options.computer_level = request.choices.computer_level;
        return true;
    case backends::StartChoice::no_display:
        return true; // the game's own start finds the display missing and says so
    case backends::StartChoice::quit:
        break;
    }
    return false;
}

} // namespace

int run(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = parse_command_line(arguments);
    if (auto* error = std::get_if<CommandLineError>(&parsed)) {
        return refuse("klot: " + error->message + "\n" + std::string{HELP_HINT});
    }
    const CommandLine& line = std::get<CommandLine>(parsed);
    if (line.request == Request::help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (line.request == Request::version) {
        std::fputs(version_text().c_str(), stdout);
        return 0;
    }
    // From here on a signal ends the run the ordinary way, with every output it asked for.
    platform::install_quit_signals();
    Options options = line.options;
    if (!options.verify_path.empty()) {
        if (!options.script_path.empty()) {
            return refuse("klot: --verify plays its own recording; it takes no --script\n" +
                          std::string{HELP_HINT});
        }
        options.script_path = options.verify_path;
        options.display = Display::headless;
    }
    LoadedScript loaded;
    if (!options.script_path.empty()) {
        loaded = load_script(options.script_path);
        if (!loaded.failure.empty()) {
            return refuse(loaded.failure);
        }
    }
    std::optional<Snapshot> resume;
    if (!options.load_state_path.empty()) {
        auto read = read_snapshot_file(options.load_state_path);
        if (auto* failure = std::get_if<std::string>(&read)) {
            return refuse(*failure);
        }
        resume = std::get<Snapshot>(std::move(read));
    }
    if (auto failure = refused_output(options, loaded.script.get())) {
        return refuse(*failure);
    }
    NetMatch match;
    if (options.net_role != NetRole::none) {
        auto made = make_match(options);
        if (const int* exit_status = std::get_if<int>(&made)) {
            return *exit_status;
        }
        match = std::get<NetMatch>(std::move(made));
        if (!match.made()) {
            loaded.script = nullptr; // the wait for the other player was given up: none of it plays
        }
    }
    std::shared_ptr<files::GrowingFile> recording;
    if (!options.record_path.empty()) {
        std::string failure;
        recording = session::open_recording(options.record_path, failure);
        if (!recording) {
            return refuse("klot: cannot write recording: " + failure);
        }
    }
    Run run(options, match.made() ? match.terms.speed_percent : options.speed_percent);
    if (resume) {
        run.resume_from(std::move(*resume));
    }
    session::BackendOptions backend = backend_options(options, loaded.script, recording, run);
    if (match.made()) { // the match's terms stand for this side's --clock and --max-frames
        backend.session.fixed_clock = match.terms.clock;
        backend.session.max_frames = std::nullopt; // the match ends both sides at the frame agreed
    }
    std::shared_ptr<KeptSettings> kept;
    if (options.display == Display::window) {
        kept = remember_window(options, backend);
    }
    if (wants_start_screen(options)) {
        auto chosen = choose_on_start_screen(options, backend, std::move(kept));
        if (auto* failure = std::get_if<std::string>(&chosen)) {
            return refuse(*failure);
        }
        if (!std::get<bool>(chosen)) {
            if (recording) {
                recording->discard();
            }
            return 0;
        }
        backend.session.computer = computer_options(options, run);
    }
    auto host = make_host(options, std::move(backend), std::move(match), run);
    if (auto* failure = std::get_if<std::string>(&host)) {
        if (recording) {
            recording->discard();
        }
        return refuse(*failure);
    }
    // Checked once more as the game is about to start: a file that changed is not half played.
    if (auto changed = changed_since_loaded(loaded)) {
        if (recording) {
            recording->discard();
        }
        return refuse(*changed);
    }
    return run.play(std::move(std::get<std::unique_ptr<platform::Platform>>(host)));
}

} // namespace klot::runtime
