#include "runtime/output_checks.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/output_path.h"

namespace klot::runtime {

namespace {

// Why a file could never be written at path: its folder is missing, is no folder or is
// closed to us, or the path is a folder itself.
std::optional<std::string> unwritable(const std::string& path) {
    std::string reason;
    std::optional<files::OutputTarget> target = files::resolve_output(path, reason);
    if (!target) {
        return reason;
    }
    if (target->kind == files::OutputTarget::Kind::folder) {
        return std::strerror(EISDIR);
    }
    if (target->kind == files::OutputTarget::Kind::special) {
        return std::nullopt; // written straight through, whatever its folder
    }
    const std::string folder = files::folder_of(target->path);
    struct stat info {};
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

struct NamedFile {
    std::string what; // "the recording 'r.txt'"
    std::optional<files::FileIdentity> identity;
};

NamedFile named(const std::string& role, const std::string& path) {
    return {role + " " + session::quoted(path), files::identity_of(path)};
}

// Writes into a device or FIFO go through it and replace nothing; any other shared file is lost.
bool clash(const NamedFile& a, const NamedFile& b) {
    return a.identity && b.identity && *a.identity == *b.identity && !a.identity->special;
}

} // namespace

std::optional<std::string> refused_output(const Options& options, const session::Script* script) {
    struct Output {
        std::string prefix; // who asked for it: "klot: ", or the script's line
        std::string role;
        std::string path;
    };
    std::vector<Output> outputs;
    auto add = [&](const std::string& prefix, const std::string& role, const std::string& path) {
        if (!path.empty()) {
            outputs.push_back({prefix, role, path});
        }
    };
    add("klot: ", "recording", options.record_path);
    add("klot: ", "state file", options.state_path);
    add("klot: ", "screenshot", options.screenshot_path);
    add("klot: ", "snapshot", options.save_state_path);
    add("klot: ", "GIF", options.gif_path);
    for (const Output& output : outputs) {
        if (auto reason = unwritable(output.path)) {
            return "klot: cannot write " + output.role + " " + session::quoted(output.path) + ": " +
                   *reason;
        }
    }
    if (script != nullptr) { // a line that cannot be written is reported when it is played
        for (const session::Event& event : script->outputs) {
            add("klot: " + session::escaped(script->file_name) + ":" + std::to_string(event.line) +
                    ": ",
                event.kind == session::EventKind::shot ? "screenshot" : "state file", event.path);
        }
    }
    std::vector<NamedFile> inputs;
    if (!options.script_path.empty()) {
        inputs.push_back(named("the script", options.script_path));
    }
    if (!options.load_state_path.empty()) {
        inputs.push_back(named("the snapshot loaded", options.load_state_path));
    }
    if (auto input = files::identity_of_descriptor(STDIN_FILENO)) {
        inputs.push_back({"standard input", input});
    }
    std::vector<NamedFile> written;
    for (const Output& each : outputs) {
        NamedFile output = named("the " + each.role, each.path);
        for (const NamedFile& input : inputs) {
            if (clash(output, input)) {
                return each.prefix + output.what + " is " + input.what +
                       ": it would be overwritten while it is read";
            }
        }
        for (const NamedFile& other : written) {
            if (clash(output, other)) {
                return each.prefix + output.what + " and " + other.what +
                       " are one file: one would overwrite the other";
            }
        }
        written.push_back(std::move(output));
    }
    return std::nullopt;
}

} // namespace klot::runtime
