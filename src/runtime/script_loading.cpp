/*
 * Opens a script, has its lines checked in a single pass, and returns the result together with an
 * open descriptor on the bytes to play. A regular file keeps its own descriptor, while other input
 * is written to a scratch file during the check. The version stored at the end of loading is what
 * changed_since_loaded later compares with the file, so it must be called after load_script and
 * before playing.
 */
#include "runtime/script_loading.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <utility>
#include <variant>

#include "files/line_reader.h"

namespace klot::runtime {

namespace {

std::string cannot_read(const std::string& path, const std::string& reason) {
    return "klot: cannot read script " + session::quoted(path) + ": " + reason;
}

} // namespace

LoadedScript load_script(const std::string& path) {
    files::FileDescriptor input{::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC)};
    if (!input.valid()) {
        return {nullptr, cannot_read(path, std::strerror(errno))};
    }
    const std::optional<files::FileVersion> before = files::FileVersion::of(input.get());
    // The number is taken before input may be moved into kept, which then owns the same
    // descriptor; input itself must not be asked for it afterwards.
    const int source = input.get();
    // A pipe or device is read once: a copy of it is what plays.
    const bool copied = !before || !before->regular;
    auto kept = std::make_shared<files::KeptFile>();
    kept->descriptor = copied ? files::open_scratch_file() : std::move(input);
    if (!kept->descriptor.valid()) {
        return {nullptr, cannot_read(path, std::string{"no room for a copy of it: "} +
                                               std::strerror(errno))};
    }
    // The first reading checks every line and keeps none of them.
    files::LineReader lines{source, copied ? kept->descriptor.get() : -1};
    auto checked = session::check_script(lines, path);
    // An interruption is looked at before the result, since a reading that stopped halfway says
    // nothing about the script.
    if (lines.interrupted()) {
        return {nullptr, "", true};
    }
    if (lines.failure()) {
        return {nullptr, cannot_read(path, *lines.failure())};
    }
    if (auto* error = std::get_if<session::ScriptError>(&checked)) {
        return {nullptr,
                session::escaped(path) + ":" + std::to_string(error->line) + ": " + error->message};
    }
    std::optional<files::FileVersion> after = files::FileVersion::of(kept->descriptor.get());
    // Only a file played in place is compared with its version from before the reading; a scratch
    // copy was still being filled then.
    if (!after || (!copied && *before != *after)) {
        return {nullptr, cannot_read(path, "it was changed while it was read")};
    }
    auto& script = std::get<session::Script>(checked);
    kept->begin = script.text_begin;
    kept->end = script.text_end;
    kept->version = *after;
    script.file = std::move(kept);
    return {std::make_shared<const session::Script>(std::move(script)), ""};
}

std::optional<std::string> changed_since_loaded(const LoadedScript& loaded) {
    const session::Script* script = loaded.script.get();
    if (script == nullptr || !script->file ||
        files::FileVersion::of(script->file->descriptor.get()) == script->file->version) {
        return std::nullopt;
    }
    return "klot: script " + session::quoted(script->file_name) +
           " was changed after it was read; it is not played";
}

} // namespace klot::runtime
