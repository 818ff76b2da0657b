#pragma once
// Where a desktop user's files belong: the configuration home and the pictures folder, found
// as the freedesktop.org base and user directories say, with their usual fallbacks.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace klot::runtime {

// Looks up an environment variable: its value, or nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The variables of this process.
Environment process_environment();

// HOME when set and absolute, else the home of the user's password entry; empty when neither.
std::filesystem::path home_folder(const Environment& environment);

// XDG_CONFIG_HOME when absolute (relative values are ignored), else ~/.config.
std::filesystem::path config_home(const Environment& environment);

// XDG_DATA_HOME when absolute (relative values are ignored), else ~/.local/share.
std::filesystem::path data_home(const Environment& environment);

// XDG_PICTURES_DIR as user-dirs.dirs in the configuration home sets it, else ~/Pictures.
std::filesystem::path pictures_folder(const Environment& environment);

// The value of one NAME="$HOME/path" or NAME="/path" line of a user-dirs.dirs text, with
// $HOME expanded; the last such line wins, as when the shell reads the file.
std::optional<std::filesystem::path>
user_dir_entry(const std::string& text, const std::string& name, const std::filesystem::path& home);

// Where klot keeps its own: screenshots under the pictures folder, settings under the
// configuration home, recordings under the data home. Empty when there is no home to put them in.
std::filesystem::path screenshot_folder(const Environment& environment);
std::filesystem::path settings_file(const Environment& environment);
// The matches kept, under the data home.
std::filesystem::path recordings_folder(const Environment& environment);

} // namespace klot::runtime
