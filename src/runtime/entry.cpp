#include "runtime/entry.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "backends/backends.h"
#include "files/growing_file.h"
#include "platform/quit_signal.h"
#include "runtime/backend_setup.h"
#include "runtime/gif_export.h"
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

// A window run reads the remembered settings under the command line, and remembers what the
// player chose in the window, not what this command line asked for; headless runs leave the
// settings alone.
void remember_window(Options& options, session::BackendOptions& backend) {
    const Environment environment = process_environment();
    backend.screenshot_folder = screenshot_folder(environment).string();
    const std::filesystem::path path = settings_file(environment);
    if (path.empty()) {
        return;
    }
    const SettingsLoad loaded = load_settings(path);
    if (!loaded.report.empty()) {
        std::fprintf(stderr, "%s\n", loaded.report.c_str());
    }
    merge_settings_under(options, loaded.settings);
    backend.keys = options.keys;
    backend.scale = options.scale;
    backend.fullscreen = options.fullscreen;
    const bool broken = !loaded.report.empty();
    backend.window_closed = [path, broken,
                             settings = loaded.settings](const session::WindowLayout& layout) {
        const Settings closed = with_layout(settings, layout);
        if (closed == settings && !broken) {
            return; // the file stays as the player left it
        }
        if (auto failure = save_settings(path, closed)) {
            std::fprintf(stderr, "klot: cannot save settings '%s': %s\n", path.c_str(),
                         failure->c_str());
        }
    };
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

// The start screen's choice made into options; false when the run is not to play.
std::variant<bool, std::string> choose_on_start_screen(Options& options,
                                                       const session::BackendOptions& backend) {
    backends::StartRequest request;
    request.scale = backend.scale;
    request.fullscreen = backend.fullscreen;
    if (auto failure = run_start_screen(request)) {
        return *failure;
    }
    switch (request.choice) {
    case backends::StartChoice::two_players:
        options.two_players = true;
        return true;
    case backends::StartChoice::computer:
        options.computer = request.computer_left ? ComputerSide::left : ComputerSide::right;
        options.computer_level = request.level;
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
    if (options.display == Display::window) {
        remember_window(options, backend);
    }
    if (wants_start_screen(options)) {
        auto chosen = choose_on_start_screen(options, backend);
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
    std::optional<GifExport> gif;
    if (!options.gif_path.empty()) {
        gif.emplace(options.gif_path, options.script_path,
                    FrameRange{options.gif_from, options.gif_to}, backend);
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
    const int exit_status =
        run.play(std::move(std::get<std::unique_ptr<platform::Platform>>(host)));
    if (!gif) {
        return exit_status;
    }
    const GifResult written = gif->finish(exit_status);
    if (!written.message.empty()) {
        std::fprintf(stderr, "%s\n", written.message.c_str());
    }
    return written.exit_status;
}

} // namespace klot::runtime
