/*
 * Finds out what an output path really names before anything is written to it. Symbolic links are
 * followed by hand, because a dangling link must yield the name of the file to create, which stat
 * alone cannot give. resolve_output describes the target for a writer, while the identity
 * functions reduce a path or descriptor to values that can be compared.
 */
#include "files/output_path.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace klot::files {

namespace {

// As the kernel gives up on a path: more links than this is a loop.
constexpr int MAX_LINKS = 40;

// The mask can only be read by setting it, so it is put back at once.
mode_t read_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Read once during static initialisation: the mask belongs to the whole process, and a file
// another thread made while it is 0 would get too wide a mode.
const mode_t START_UMASK = read_umask();

std::optional<std::string> read_link(const std::string& path) {
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    // readlink cuts a long target without saying so, so a result that fills the buffer is refused.
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
        return std::nullopt;
    }
    return std::string(target.data(), static_cast<std::size_t>(length));
}

// The path with its symbolic links followed, as far as they lead.
std::optional<std::string> follow_links(std::string path, std::string& reason) {
    // A chain of 40 links still resolves; a path that is a link on the 41st look ends in ELOOP.
    for (int hop = 0; hop <= MAX_LINKS; ++hop) {
        struct stat info {};
        // A failed lstat also ends the walk: the path may name a file yet to be created, and the
        // caller's own stat tells the other causes apart.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::optional<std::string> target = read_link(path);
        if (!target) {
            reason = std::strerror(errno);
            return std::nullopt;
        }
        // A relative target counts from the link's own folder: /a/b pointing to c/d gives /a/c/d.
        // The root becomes empty so that /b pointing to d gives /d and not //d.
        if (target->empty() || target->front() != '/') {
            const std::string folder = folder_of(path);
            *target = (folder == "/" ? "" : folder) + "/" + *target;
        }
        path = std::move(*target);
    }
    reason = std::strerror(ELOOP);
    return std::nullopt;
}

} // namespace

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t new_file_mode() {
    return 0666 & ~START_UMASK;
}

std::optional<OutputTarget> resolve_output(const std::string& path, std::string& reason) {
    std::optional<std::string> followed = follow_links(path, reason);
    if (!followed) {
        return std::nullopt;
    }
    OutputTarget target;
    target.path = std::move(*followed);
    struct stat info {};
    if (::stat(target.path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            reason = std::strerror(errno);
            return std::nullopt;
        }
        // Still has the default kind, absent, and zero for mode, links and owner.
        return target;
    }
    target.mode = info.st_mode & 07777;
    target.links = info.st_nlink;
    target.owner = info.st_uid;
    target.group = info.st_gid;
    if (S_ISDIR(info.st_mode)) {
        target.kind = OutputTarget::Kind::folder;
    } else if (S_ISREG(info.st_mode)) {
        target.kind = OutputTarget::Kind::regular;
    } else {
        target.kind = OutputTarget::Kind::special;
    }
    return target;
}

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return FileIdentity{info.st_dev, info.st_ino, "",
                            !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)};
    }
    // For a file that does not exist yet, out.txt and ./out.txt both give the current folder's
    // inode and the name out.txt, so they compare equal.
    std::string reason;
    std::optional<std::string> followed = follow_links(path, reason);
    if (!followed || ::stat(folder_of(*followed).c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino, base_name_of(*followed), false};
}

std::optional<FileIdentity> identity_of_descriptor(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino, "", false};
}

} // namespace klot::files
