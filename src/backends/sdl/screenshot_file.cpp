/*
 * Saves a screenshot or a GIF under a name made from the local time. Both public functions hand
 * save_new_file() a writer, which gives a reason on failure and nothing on success; it makes the
 * folder, picks an unused name, runs the writer, reports on standard error and returns the words
 * for the title.
 */
#include "backends/sdl/screenshot_file.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "files/png_file.h"

namespace klot::backends {

namespace {

std::tm local_time(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// FOLDER/klot-2026-12-22-173012.png, with -2, -3 ... for more shots within one second.
std::filesystem::path screenshot_path(const std::filesystem::path& folder,
                                      const std::string& extension) {
    const std::tm local = local_time(std::time(nullptr));
    // The stamp takes 22 characters and the ending null, as in klot-2026-12-22-173012.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "klot-%Y-%m-%d-%H%M%S", &local);
    std::filesystem::path path = folder / (std::string{stamp} + extension);
    for (int n = 2; std::filesystem::exists(path); ++n) {
        path = folder / (std::string{stamp} + "-" + std::to_string(n) + extension);
    }
    return path;
}

// The path as a player reads it in a title: the home folder written as ~.
std::string shown_path(const std::string& path) {
    const char* home = std::getenv("HOME");
    const std::string_view prefix = home ? home : "";
    // A HOME that is unset, empty or / is not shortened. A slash must follow the prefix, so with
    // HOME /home/me, /home/me/a.png becomes ~/a.png but /home/met/a.png stays whole.
    if (prefix.size() > 1 && path.starts_with(prefix) && path.size() > prefix.size() &&
        path[prefix.size()] == '/') {
        std::string shown(1, '~');
        shown += std::string_view{path}.substr(prefix.size());
        return shown;
    }
    return path;
}

// Writes a new file of the extension in the folder, saying where it went or why not.
std::string
save_new_file(const std::string& folder_name, const std::string& extension, const std::string& what,
              const std::function<std::optional<std::string>(const std::string&)>& write) {
    const std::filesystem::path folder = folder_name.empty() ? "." : folder_name;
    std::error_code made;
    // A folder already there is no error, so made is set only when it could not be made; write is
    // then not called.
    std::filesystem::create_directories(folder, made);
    const std::string path = std::filesystem::absolute(screenshot_path(folder, extension)).string();
    std::optional<std::string> failure =
        made ? std::optional{"cannot make '" + folder.string() + "': " + made.message()}
             : write(path);
    if (failure) {
        std::fprintf(stderr, "klot: %s\n", failure->c_str());
        return "no " + what + ": " + *failure;
    }
    std::fprintf(stderr, "%s\n", path.c_str());
    return "saved " + shown_path(path);
}

} // namespace

std::string save_screenshot(const platform::Framebuffer& screen, const std::string& folder) {
    // Capturing the screen by reference is enough, as the writer runs before save_new_file()
    // returns.
    return save_new_file(folder, ".png", "screenshot", [&screen](const std::string& path) {
        return files::save_png(screen, path);
    });
}

std::string save_gif(const std::string& folder,
                     const std::function<std::optional<std::string>(const std::string&)>& write) {
    return save_new_file(folder, ".gif", "GIF", write);
}

} // namespace klot::backends
