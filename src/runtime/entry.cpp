#include "runtime/entry.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

#include "backends/backends.h"
#include "game/game.h"
#include "runtime/options.h"
#include "runtime/program.h"
#include "runtime/state_json.h"
#include "runtime/window_loader.h"
#include "session/script.h"

namespace klot::runtime {

namespace {

int refuse(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return USAGE_EXIT_STATUS;
}

struct LoadedScript {
    std::shared_ptr<const session::Script> script;
    std::string failure; // the line to print when the script cannot be used
};

// Enough for a recording of days of play; a device that never ends (/dev/zero) stops here.
constexpr std::size_t MAX_SCRIPT_BYTES = std::size_t{256} << 20;

// Reads the whole file into text; the reason when it cannot.
std::optional<std::string> read_file(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::strerror(errno);
    }
    std::array<char, 65536> buffer{};
    std::size_t got = 0;
    while (text.size() <= MAX_SCRIPT_BYTES &&
           (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        text.append(buffer.data(), got);
    }
    const bool failed = std::ferror(file) != 0;
    const int reason = errno;
    std::fclose(file);
    if (failed) {
        return std::strerror(reason);
    }
    if (text.size() > MAX_SCRIPT_BYTES) {
        return "larger than " + std::to_string(MAX_SCRIPT_BYTES >> 20) + " MiB";
    }
    return std::nullopt;
}

LoadedScript load_script(const std::string& path) {
    std::string text;
    if (auto failure = read_file(path, text)) {
        return {nullptr, "klot: cannot read script '" + path + "': " + *failure};
    }
    auto parsed = session::parse_script(text, path);
    if (auto* error = std::get_if<session::ScriptError>(&parsed)) {
        return {nullptr, path + ":" + std::to_string(error->line) + ": " + error->message};
    }
    return {std::make_shared<const session::Script>(std::get<session::Script>(std::move(parsed))),
            ""};
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why a file could never be written at path: its folder is missing, is no folder or is
// closed to us, or the path is a folder itself. Checked before the run, not found out after it.
std::optional<std::string> unwritable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return std::strerror(EISDIR);
    }
    const std::string folder = folder_of(path);
    if (::stat(folder.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

// The first output of the command line that could not be written, as the line to print.
std::optional<std::string> unwritable_output(const Options& options) {
    const std::array<std::pair<const std::string*, std::string_view>, 3> outputs{{
        {&options.record_path, "recording"},
        {&options.state_path, "state file"},
        {&options.screenshot_path, "screenshot"},
    }};
    for (const auto& [path, what] : outputs) {
        if (path->empty()) {
            continue;
        }
        if (auto reason = unwritable(*path)) {
            return "klot: cannot write " + std::string{what} + " '" + *path + "': " + *reason;
        }
    }
    return std::nullopt;
}

bool save_state_for_script(const std::string& path) {
    if (auto failure = write_state_file(path)) {
        std::fprintf(stderr, "klot: %s\n", failure->c_str());
        return false;
    }
    return true;
}

session::SpeedSteps game_speed() {
    const game::GameState& state = game::game_state;
    const auto steps = (game::START_FRAME_DELAY - state.frame_delay) / game::SPEED_KEY_STEP;
    return {static_cast<int>(std::lround(steps)),
            static_cast<int>(game::START_FRAME_DELAY / game::SPEED_KEY_STEP)};
}

session::BackendOptions backend_options(const Options& options,
                                        std::shared_ptr<const session::Script> script) {
    session::BackendOptions backend;
    backend.script = std::move(script);
    backend.record_path = options.record_path;
    backend.fixed_clock = options.clock;
    backend.max_polls = options.max_frames;
    backend.save_state = save_state_for_script;
    backend.scale = options.scale;
    backend.fullscreen = options.fullscreen;
    backend.mute = options.mute;
    backend.display_lost = end_without_display;
    backend.speed = game_speed;
    return backend;
}

// The machine the command line asks for, or the line to print when it cannot be made.
std::variant<std::unique_ptr<platform::Platform>, std::string>
make_machine(const Options& options, session::BackendOptions backend) {
    if (options.display == Display::headless) {
        return backends::make_headless_platform(std::move(backend));
    }
    return load_window_platform(std::move(backend));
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
    LoadedScript loaded;
    if (!line.options.script_path.empty()) {
        loaded = load_script(line.options.script_path);
        if (!loaded.failure.empty()) {
            return refuse(loaded.failure);
        }
    }
    if (auto failure = unwritable_output(line.options)) {
        return refuse(*failure);
    }
    auto machine = make_machine(line.options, backend_options(line.options, loaded.script));
    if (auto* failure = std::get_if<std::string>(&machine)) {
        return refuse(*failure);
    }
    return run_program(line.options,
                       std::move(std::get<std::unique_ptr<platform::Platform>>(machine)));
}

} // namespace klot::runtime
