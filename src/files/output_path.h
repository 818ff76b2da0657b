#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace klot::files {

// What an output path leads to once its symbolic links are followed.
struct OutputTarget {
    enum class Kind { absent, regular, special, folder };
    std::string path; // the file to write: the last link's target, or the path itself
    Kind kind = Kind::absent;
    mode_t mode = 0; // of an existing file
    nlink_t links = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// Follows path's symbolic links (a dangling one names the file to create); the reason when
// the links loop or cannot be read.
std::optional<OutputTarget> resolve_output(const std::string& path, std::string& reason);

// "a/b" -> "a", "b" -> ".", "/b" -> "/".
std::string folder_of(const std::string& path);
std::string base_name_of(const std::string& path);

// The mode a new file gets: 0666 under the umask read at start-up.
mode_t new_file_mode();

// Which file a path stands for, so that two spellings of one file compare equal: the
// device and inode of an existing file, else its folder's device and inode and its name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;     // empty for an existing file
    bool special = false; // a device, FIFO or socket, which writes go through
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
std::optional<FileIdentity> identity_of(const std::string& path);
// The identity of an open descriptor (standard input), when it is a regular file.
std::optional<FileIdentity> identity_of_descriptor(int descriptor);

} // namespace klot::files
