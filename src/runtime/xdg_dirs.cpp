/*
 * Works out per-user folders from environment variables, the password database and the desktop's
 * user-dirs.dirs text. Variables are read through the Environment passed in, so a caller can
 * supply its own lookup. The application's folders build on the base folders, which in turn fall
 * back on home_folder. An empty path means no place was found, and it is passed up unchanged so
 * that no relative path is made from it.
 */
#include "runtime/xdg_dirs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace klot::runtime {

namespace {

constexpr std::string_view APP_FOLDER = "klot";
constexpr std::string_view SETTINGS_NAME = "settings.ini";
constexpr std::string_view RECORDINGS_FOLDER = "recordings";
constexpr std::string_view HOME_VARIABLE = "$HOME";

// An unset, empty or relative value counts the same: "config" yields nothing, "/srv/config" yields
// that path.
std::optional<std::filesystem::path> absolute_variable(const Environment& environment,
                                                       const std::string& name) {
    const std::optional<std::string> value = environment(name);
    if (!value || value->empty() || value->front() != '/') {
        return std::nullopt;
    }
    return std::filesystem::path{*value};
}

std::filesystem::path password_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no fixed limit to report, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, and then leaves found null, so both
    // must be tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return {};
    }
    // pw_dir points into buffer; converting it to a path here copies the text before the buffer
    // goes away.
    return found->pw_dir;
}

// The quoted value of a shell assignment, backslashes taking the next character literally.
std::optional<std::string> quoted_value(std::string_view text) {
    if (text.size() < 2 || text.front() != '"') {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash as the very last character has nothing to escape and is kept as it is; the
        // value is then refused anyway for want of a closing quote.
        if (c == '\\' && i + 1 < text.size()) {
            value += text[++i];
        } else if (c == '"') {
            // Just blanks or a carriage return may follow the closing quote. Other text there,
            // even a shell comment, makes the whole value invalid.
            return text.substr(i + 1).find_first_not_of(" \t\r") == std::string_view::npos
                       ? std::optional{value}
                       : std::nullopt;
        } else {
            value += c;
        }
    }
    return std::nullopt; // no closing quote
}

std::optional<std::filesystem::path> expand_home(const std::string& value,
                                                 const std::filesystem::path& home) {
    if (value.starts_with('/')) {
        return std::filesystem::path{value};
    }
    // What follows $HOME, or an empty view when the value does not start with it; the test below
    // then refuses that case.
    const std::string_view rest = std::string_view{value}.substr(
        value.starts_with(HOME_VARIABLE) ? HOME_VARIABLE.size() : value.size());
    // The character after $HOME must be a slash or the end, so "$HOMEWORK/a" is not taken for
    // "$HOME" followed by "WORK/a".
    if (!value.starts_with(HOME_VARIABLE) || home.empty() || (!rest.empty() && rest[0] != '/')) {
        return std::nullopt;
    }
    // Joined as text on purpose: rest begins with a slash, and the path operator / would let such
    // an absolute part replace the home. With home "/home/u", "$HOME/Art" becomes "/home/u/Art".
    return std::filesystem::path{home.string() + std::string{rest}};
}

} // namespace

Environment process_environment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>{value} : std::nullopt;
    };
}

std::filesystem::path home_folder(const Environment& environment) {
    if (auto home = absolute_variable(environment, "HOME")) {
        return *home;
    }
    return password_home();
}

std::filesystem::path config_home(const Environment& environment) {
    if (auto folder = absolute_variable(environment, "XDG_CONFIG_HOME")) {
        return *folder;
    }
    const std::filesystem::path home = home_folder(environment);
    // Appending to an empty home would give the relative path ".config", which depends on the
    // current folder.
    return home.empty() ? home : home / ".config";
}

std::filesystem::path data_home(const Environment& environment) {
    if (auto folder = absolute_variable(environment, "XDG_DATA_HOME")) {
        return *folder;
    }
    const std::filesystem::path home = home_folder(environment);
    return home.empty() ? home : home / ".local" / "share";
}

// The whole file, or nothing when it cannot be read. C stdio rather than streams: streams
// bring the locale machinery along, which more than doubles the browser build.
std::string file_text(const std::filesystem::path& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::array<char, 4096> buffer{};
        std::size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
            text.append(buffer.data(), got);
        }
        std::fclose(file);
    }
    return text;
}

std::optional<std::filesystem::path> user_dir_entry(const std::string& text,
                                                    const std::string& name,
                                                    const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    const std::string prefix = name + "=";
    std::string_view rest{text};
    while (!rest.empty()) {
        // find returns npos on a last line without a newline; taking the minimum makes that line
        // end with the text.
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        // Skips the newline too, clamped because remove_prefix must not go past the end of the
        // view.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t start = line.find_first_not_of(" \t");
        // The name must be followed directly by "=", as in the shell, and leading blanks are
        // allowed. A commented line fails here because its first character is "#".
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) {
            continue;
        }
        const auto value = quoted_value(line.substr(start + prefix.size()));
        if (auto path = value ? expand_home(*value, home) : std::nullopt) {
            // A later line replaces an earlier one only if its value is usable: after a good line,
            // one with a relative path or a missing quote leaves the good one standing.
            found = path;
        }
    }
    return found;
}

std::filesystem::path pictures_folder(const Environment& environment) {
    // Needed even when XDG_CONFIG_HOME is set, since entries in user-dirs.dirs may refer to $HOME.
    const std::filesystem::path home = home_folder(environment);
    const std::filesystem::path config = config_home(environment);
    if (!config.empty()) {
        if (auto pictures =
                user_dir_entry(file_text(config / "user-dirs.dirs"), "XDG_PICTURES_DIR", home)) {
            return *pictures;
        }
    }
    return home.empty() ? home : home / "Pictures";
}

std::filesystem::path screenshot_folder(const Environment& environment) {
    const std::filesystem::path pictures = pictures_folder(environment);
    return pictures.empty() ? pictures : pictures / APP_FOLDER;
}

std::filesystem::path settings_file(const Environment& environment) {
    const std::filesystem::path config = config_home(environment);
    return config.empty() ? config : config / APP_FOLDER / SETTINGS_NAME;
}

} // namespace klot::runtime

namespace klot::runtime {

std::filesystem::path recordings_folder(const Environment& environment) {
    const std::filesystem::path data = data_home(environment);
    return data.empty() ? data : data / APP_FOLDER / RECORDINGS_FOLDER;
}

} // namespace klot::runtime
