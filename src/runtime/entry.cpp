#include "runtime/entry.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "backends/backends.h"
#include "files/growing_file.h"
#include "game/game.h"
#include "platform/quit_signal.h"
#include "runtime/backend_setup.h"
#include "runtime/gif_export.h"
#include "runtime/kept_matches.h"
#include "runtime/kept_settings.h"
#include "runtime/netplay_start.h"
#include "runtime/options.h"
#include "runtime/output_checks.h"
#include "runtime/program.h"
#include "runtime/recording_replay.h"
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

// Returns the status so that a caller can print and leave in one statement.
int refuse(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return USAGE_EXIT_STATUS;
}

// What a window run remembers: the settings file, read once for the program and kept up with
// the player's choices.
struct Remembered {
    Settings settings;                  // as read at the start
    std::shared_ptr<KeptSettings> kept; // null: nowhere to keep settings
    std::string screenshot_folder;
};

// A window run reads the remembered settings under the command line; headless runs leave the
// settings alone.
Remembered read_remembered(Options& options) {
    const Environment environment = process_environment();
    Remembered remembered;
    remembered.screenshot_folder = screenshot_folder(environment).string();
    const std::filesystem::path path = settings_file(environment);
    if (path.empty()) {
        return remembered;
    }
    const SettingsLoad loaded = load_settings(path);
    if (!loaded.report.empty()) {
        std::fprintf(stderr, "%s\n", loaded.report.c_str());
    }
    merge_settings_under(options, loaded.settings);
    remembered.settings = loaded.settings;
    remembered.kept = std::make_shared<KeptSettings>(path, loaded.settings, !loaded.report.empty());
    return remembered;
}

// A window remembers what the player chose in it, not what this command line asked for.
void remember_window(const Remembered& remembered, session::BackendOptions& backend) {
    backend.screenshot_folder = remembered.screenshot_folder;
    if (!remembered.kept) {
        return;
    }
    backend.window_closed = [kept = remembered.kept](const session::WindowLayout& layout) {
        kept->keep(with_layout(kept->settings(), layout));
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
                                                       backends::StartRequest& request) {
    if (auto failure = run_start_screen(request)) {
        return *failure;
    }
    options.keys = request.keys;
    options.pads_swapped = request.choices.pads_swapped;
    switch (request.choice) {
    case backends::StartChoice::two_players:
        options.two_players = true;
        return true;
    case backends::StartChoice::computer:
        options.computer = request.choices.computer_left ? ComputerSide::left : ComputerSide::right;
        options.computer_level = request.choices.computer_level;
        return true;
    case backends::StartChoice::networked:  // made there, played with its own options
    case backends::StartChoice::no_display: // the game's start finds the display missing
    case backends::StartChoice::watch:      // the caller shows the recording chosen
        return true;
    case backends::StartChoice::quit:
        break;
    }
    return false;
}

// What a program plays its matches with, read and checked before the first.
struct Prepared {
    LoadedScript loaded;
    std::shared_ptr<files::GrowingFile> recording; // the first match's, if asked for
    Remembered remembered;
};

// A match played in a window is kept, unless the player turned keeping off or named the
// recording's file; a script or a snapshot plays no new match.
bool keeps_match(const Options& options, const Settings& settings) {
    return options.display == Display::window && settings.keep_matches &&
           options.record_path.empty() && options.script_path.empty() &&
           options.load_state_path.empty();
}

// Opens the match's recording in the recordings folder; nothing, said in one line, when it
// cannot be kept there (the match plays all the same).
std::optional<KeptRecording> keep_match(const Options& options, session::BackendOptions& backend) {
    const std::filesystem::path folder = recordings_folder(process_environment());
    if (folder.empty()) {
        return std::nullopt;
    }
    auto opened = open_kept_recording(folder, way_of_play(options), std::time(nullptr));
    if (auto* failure = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "klot: this match is not kept: %s\n", failure->c_str());
        return std::nullopt;
    }
    KeptRecording kept = std::get<KeptRecording>(std::move(opened));
    backend.session.record_file = kept.file;
    backend.session.record_notes = kept.notes;
    prune_kept_matches(folder);
    return kept;
}

// A kept match that never began (the display could not be opened) is not worth a place.
void forget_unplayed(const std::optional<KeptRecording>& kept, const Run& run) {
    if (kept && run.frames() == 0) {
        std::error_code removed;
        std::filesystem::remove(kept->path, removed);
        std::filesystem::remove(kept->path.string() + std::string{files::SIDE_FILE_SUFFIX},
                                removed);
    }
}

// How a match ended: its exit status, and whether the game ended it itself (Escape).
struct MatchEnd {
    int exit_status = 0;
    bool by_the_game = false;
};

MatchEnd play_match(const Options& options, Prepared& prepared, std::optional<Snapshot> resume,
                    NetMatch match, std::shared_ptr<void> window) {
    Run run(options, match.made() ? match.terms.speed_percent : options.speed_percent);
    if (resume) {
        run.resume_from(std::move(*resume));
    }
    std::shared_ptr<files::GrowingFile> recording = std::move(prepared.recording);
    session::BackendOptions backend =
        backend_options(options, prepared.loaded.script, recording, run);
    std::optional<KeptRecording> kept;
    if (keeps_match(options, prepared.remembered.settings)) {
        kept = keep_match(options, backend);
        recording = kept ? kept->file : nullptr;
    }
    if (match.made()) { // the match's terms stand for this side's --clock and --max-frames
        backend.session.fixed_clock = match.terms.clock;
        backend.session.max_frames = std::nullopt; // the match ends both sides at the frame agreed
    }
    if (options.display == Display::window) {
        remember_window(prepared.remembered, backend);
    }
    backend.window = std::move(window);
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
        return {refuse(*failure), false};
    }
    // Checked once more as the game is about to start: a file that changed is not half played.
    if (auto changed = changed_since_loaded(prepared.loaded)) {
        if (recording) {
            recording->discard();
        }
        return {refuse(*changed), false};
    }
    const int exit_status =
        run.play(std::move(std::get<std::unique_ptr<platform::Platform>>(host)));
    forget_unplayed(kept, run);
    if (gif) {
        const GifResult written = gif->finish(exit_status);
        if (!written.message.empty()) {
            std::fprintf(stderr, "%s\n", written.message.c_str());
        }
        return {written.exit_status, false};
    }
    return {exit_status, run.ended_by_the_game()};
}

// The outputs the command line asks for are the first match's: a match played again from
// the start screen writes none, so that it replaces nothing of the first.
Options played_again(Options options) {
    options.record_path.clear();
    options.screenshot_path.clear();
    options.state_path.clear();
    options.save_state_path.clear();
    return options;
}

// The longest a watched file's name is shown in the title.
constexpr std::size_t WATCHED_NAME_SHOWN = 40;

// A window that could not be opened for the player: said as the game says it.
constexpr std::string_view NO_WINDOW_FOR_WATCHING =
    "klot: no window could be opened to watch the recording in";

// The display went away where no run has outputs to save: said, and the program ends.
[[noreturn]] void end_without_display() {
    std::fputs("klot: the display went away\n", stderr);
    std::fflush(stderr);
    std::_Exit(DISPLAY_LOST_EXIT_STATUS); // destructors would tear the window down against it
}

// What the player is asked to show of a recording at path.
backends::WatchRequest watch_request(RecordingReplay& replay, const std::string& path,
                                     const Options& options, const Remembered& remembered) {
    backends::WatchRequest request;
    request.replay = &replay;
    request.path = path;
    request.name =
        session::escaped(std::filesystem::path{path}.filename().string(), WATCHED_NAME_SHOWN);
    request.scale = options.scale;
    request.fullscreen = options.fullscreen;
    request.screenshot_folder = remembered.screenshot_folder;
    request.display_lost = end_without_display;
    request.export_gif =
        [path](std::uint64_t from, std::uint64_t to, const std::string& gif_path,
               const std::function<bool()>& stop_asked) -> std::optional<std::string> {
        GifResult result = export_gif(path, gif_path, FrameRange{from, to}, stop_asked);
        if (result.exit_status == 0) {
            return std::nullopt;
        }
        const std::string_view own = "klot: "; // the window says it with its own prefix
        std::string_view reason = result.message;
        if (reason.starts_with(own)) {
            reason.remove_prefix(own.size());
        }
        return std::string{reason};
    };
    return request;
}

// --watch: the recording played through once, then shown in the window's player.
int watch_recording(const Options& options, const Remembered& remembered) {
    auto opened = RecordingReplay::open(options.watch_path);
    if (auto* failure = std::get_if<std::string>(&opened)) {
        return failure->empty() ? 0 : refuse(*failure); // empty: a quit signal came first
    }
    backends::WatchRequest request =
        watch_request(*std::get<std::unique_ptr<RecordingReplay>>(opened), options.watch_path,
                      options, remembered);
    if (auto failure = run_watch_window(request)) {
        return refuse(*failure);
    }
    if (!request.shown) {
        std::fprintf(stderr, "%s\n", std::string{NO_WINDOW_FOR_WATCHING}.c_str());
        return ERROR_EXIT_STATUS;
    }
    return 0;
}

// The kept matches, newest first, for the start screen's "watch a recording".
void offer_kept_matches(backends::StartRequest& request) {
    request.watching = true;
    request.recording_paths.clear();
    request.recording_labels.clear();
    for (const KeptMatch& match : kept_matches(recordings_folder(process_environment()))) {
        if (request.recording_paths.size() == KEPT_MATCHES) {
            break;
        }
        request.recording_paths.push_back(match.path.string());
        request.recording_labels.push_back(list_line(match));
    }
}

// A recording chosen on the start screen, opened there so that the screen can say why one
// cannot be watched (and on standard error too).
using OpenedRecording = std::shared_ptr<std::unique_ptr<RecordingReplay>>;
std::function<std::string(const std::string&)>
open_for_start_screen(const OpenedRecording& opened) {
    return [opened](const std::string& path) {
        auto replay = RecordingReplay::open(path);
        if (auto* failure = std::get_if<std::string>(&replay)) {
            std::fprintf(stderr, "%s\n", failure->c_str());
            return *failure;
        }
        *opened = std::move(std::get<std::unique_ptr<RecordingReplay>>(replay));
        return std::string{};
    };
}

// The recording opened on the start screen, watched in the program's window; false when the
// player closed the window there, or a quit signal came.
bool watch_from_start_screen(backends::StartRequest& start, RecordingReplay* opened,
                             const Options& options, const Remembered& remembered) {
    if (opened == nullptr) {
        return !platform::quit_signalled();
    }
    backends::WatchRequest request = watch_request(*opened, start.watch_path, options, remembered);
    request.window = start.window;
    request.display_lost = start.display_lost;
    if (auto failure = run_watch_window(request)) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return false;
    }
    return request.shown && !request.closed && !platform::quit_signalled();
}

// The start screen, and the match chosen there, in one window until the player quits there:
// a match the game ended itself (Escape) comes back to it; any other end ends the program.
int play_from_start_screen(const Options& options, Prepared& prepared) {
    backends::StartRequest request;
    request.scale = options.scale;
    request.fullscreen = options.fullscreen;
    request.screenshot_folder = prepared.remembered.screenshot_folder;
    request.display_lost = [&prepared] {
        if (prepared.recording) {
            prepared.recording->discard(); // no match was played into it
        }
        end_without_display();
    };
    const std::shared_ptr<KeptSettings>& kept = prepared.remembered.kept;
    request.choices = kept ? kept->settings().start : session::RememberedChoices{};
    request.keys = options.keys;
    request.remember = remember_start(kept, options.keys);
    const auto netplay = std::make_shared<StartNetplay>(options, kept ? kept->settings().host_port
                                                                      : DEFAULT_HOST_PORT);
    request.open_host = [netplay] { return netplay->open_host(); };
    request.await_joiner = [netplay](const std::function<bool()>& go_on) {
        return netplay->await_joiner(go_on);
    };
    request.join = [netplay](const std::string& address, const std::string& code,
                             const std::function<bool()>& go_on) {
        return netplay->join(address, code, go_on);
    };
    const auto opened = std::make_shared<std::unique_ptr<RecordingReplay>>();
    request.open_recording = open_for_start_screen(opened);
    for (bool first = true;;) {
        Options chosen = first ? options : played_again(options);
        offer_kept_matches(request);
        opened->reset();
        auto started = choose_on_start_screen(chosen, request);
        const auto* failure = std::get_if<std::string>(&started);
        if (failure != nullptr || !std::get<bool>(started)) {
            if (prepared.recording) {
                prepared.recording->discard(); // no match played: nothing was recorded
            }
            return failure != nullptr ? refuse(*failure) : 0;
        }
        if (request.choice == backends::StartChoice::watch) {
            if (!watch_from_start_screen(request, opened->get(), chosen, prepared.remembered)) {
                return 0; // the window was closed in the player
            }
            continue;
        }
        NetMatch match;
        if (request.choice == backends::StartChoice::networked) {
            Options networked =
                first ? netplay->match_options() : played_again(netplay->match_options());
            networked.keys = chosen.keys;
            networked.pads_swapped = chosen.pads_swapped;
            chosen = std::move(networked);
            match = netplay->take_match();
        }
        const MatchEnd end =
            play_match(chosen, prepared, std::nullopt, std::move(match), request.window);
        if (end.exit_status != 0 || !end.by_the_game || platform::quit_signalled()) {
            return end.exit_status;
        }
        request.after_match = true;
        first = false;
    }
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
    if (!options.watch_path.empty()) {
        return watch_recording(options, read_remembered(options));
    }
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
    Remembered remembered;
    if (options.display == Display::window) {
        remembered = read_remembered(options); // before a match: they may name its server
        if (auto failure = settle_match_server(options)) {
            return refuse("klot: " + *failure + "\n" + std::string{HELP_HINT});
        }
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
    Prepared prepared{std::move(loaded), std::move(recording), std::move(remembered)};
    if (wants_start_screen(options)) {
        return play_from_start_screen(options, prepared);
    }
    return play_match(options, prepared, std::move(resume), std::move(match), nullptr).exit_status;
}

} // namespace klot::runtime
