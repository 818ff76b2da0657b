/*
 * Turns a script file into a parsed, shared, read-only script, or into the line to print. The text
 * is read in blocks until the end, the size limit, a read error or a quit signal, and only then
 * parsed. The quit signal is looked at again between the two steps, since a stopped read leaves a
 * partial text and no failure.
 */
#include "runtime/script_loading.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <variant>

#include "platform/quit_signal.h"

#include <sys/stat.h>

namespace klot::runtime {

namespace {

// Reads the whole file into text; the reason when it cannot.
std::optional<std::string> read_file(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::strerror(errno);
    }
    // A regular file is read into room made once for it, not grown (and copied) as it comes.
    struct stat info {};
    if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        // The stated size may be past the limit, so the room is capped: a 10 GiB file reserves no
        // more than MAX_SCRIPT_BYTES + 1.
        text.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1,
                                           MAX_SCRIPT_BYTES + 1));
    }
    std::array<char, 65536> buffer{};
    std::size_t got = 0;
    // The size is tested before each read, so text can pass the limit by up to one buffer; that
    // excess is what marks the file as too large below.
    while (text.size() <= MAX_SCRIPT_BYTES && !platform::quit_signalled() &&
           (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        text.append(buffer.data(), got);
    }
    const bool failed = std::ferror(file) != 0 && !platform::quit_signalled();
    // Saved first, because fclose may change errno.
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

} // namespace

LoadedScript load_script(const std::string& path) {
    std::string text;
    if (auto failure = read_file(path, text)) {
        return {nullptr, "klot: cannot read script " + session::quoted(path) + ": " + *failure};
    }
    // Must come before parsing: the text may break off in mid-line, which would be reported as a
    // script error.
    if (platform::quit_signalled()) {
        return {nullptr, "", true};
    }
    auto parsed = session::parse_script(std::move(text), path);
    if (auto* error = std::get_if<session::ScriptError>(&parsed)) {
        return {nullptr, path + ":" + std::to_string(error->line) + ": " + error->message};
    }
    return {std::make_shared<const session::Script>(std::get<session::Script>(std::move(parsed))),
            ""};
}

} // namespace klot::runtime
