/*
 * Writes a whole byte string to an output path in the way its target calls for. resolve_output
 * first settles the symbolic links and the kind: a folder is refused, a special file is written
 * straight through, and an absent or regular file goes through a temporary file in the same
 * folder. The temporary is complete and synced before the target is touched, and then takes its
 * place or, with several hard links, is followed by a rewrite of the target itself. Failures
 * travel back as text, and an empty optional means success.
 */
#include "files/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_descriptor.h"
#include "files/output_path.h"

namespace klot::files {

namespace {

std::string temporary_prefix(const std::string& target) {
    return base_name_of(target) + std::string{TEMPORARY_MARK};
}

// Whether the process that named a temporary file is gone, so nothing writes it any more.
bool writer_is_gone(std::string_view rest) {
    // What follows the mark is PID-XXXXXX: in 4711-aB3xYz the dash is at 4 and the pid is 4711.
    // Without a pid before a dash the name is left alone.
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos) {
        return false;
    }
    const long pid = std::strtol(std::string{rest.substr(0, dash)}.c_str(), nullptr, 10);
    // Signal 0 only asks whether the process exists. EPERM would mean it runs under another user,
    // so ESRCH alone counts as gone.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void remove_stale_temporaries(const std::string& target) {
    const std::string folder = folder_of(target);
    const std::string prefix = temporary_prefix(target);
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(prefix) && writer_is_gone(name.substr(prefix.size()))) {
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
        }
    }
    ::closedir(listing);
}

std::optional<std::string> write_special(const std::string& path, std::string_view bytes) {
    // Not blocking on a FIFO nobody reads: that is an error to report, not a hang at exit.
    FileDescriptor file{::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)};
    if (!file.valid()) {
        return std::strerror(errno == ENXIO ? EPIPE : errno);
    }
    // Only the open must not block: with the flag left on, a full pipe would fail with EAGAIN,
    // which write_all takes for an error.
    const int flags = ::fcntl(file.get(), F_GETFL);
    ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (!write_all(file.get(), bytes)) {
        return std::strerror(errno);
    }
    return file.close();
}

// Rewrites a file in place, so that its other hard links see the new content too.
std::optional<std::string> rewrite_in_place(const std::string& path, std::string_view bytes) {
    // Opened without O_TRUNC: 10 new bytes over 25 old ones leave the length at 25 until ftruncate
    // cuts it.
    FileDescriptor file{::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)};
    if (!file.valid() || !write_all(file.get(), bytes) ||
        ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0 ||
        ::fsync(file.get()) != 0) {
        return std::strerror(errno);
    }
    return file.close();
}

std::optional<std::string> replace_regular(const OutputTarget& target, std::string_view bytes) {
    remove_stale_temporaries(target.path);
    // Beside the target, because rename cannot cross file systems.
    std::string temporary =
        target.path + std::string{TEMPORARY_MARK} + std::to_string(::getpid()) + "-XXXXXX";
    FileDescriptor file{::mkostemp(temporary.data(), O_CLOEXEC)};
    if (!file.valid()) {
        return std::strerror(errno);
    }
    const bool existing = target.kind == OutputTarget::Kind::regular;
    ::fchmod(file.get(), existing ? target.mode : new_file_mode());
    if (existing) {
        // Only root may give a file away; for anyone else the owner is already right.
        [[maybe_unused]] const int ignored = ::fchown(file.get(), target.owner, target.group);
    }
    std::optional<std::string> failure;
    // Synced before the rename, or a power cut could leave the new name on missing data.
    if (!write_all(file.get(), bytes) || ::fsync(file.get()) != 0) {
        failure = std::strerror(errno);
    } else {
        failure = file.close();
    }
    if (!failure) {
        // A rename would give this path a new inode and leave the other links on the old content.
        if (existing && target.links > 1) {
            failure = rewrite_in_place(target.path, bytes);
        } else if (std::rename(temporary.c_str(), target.path.c_str()) != 0) {
            failure = std::strerror(errno);
        } else {
            return std::nullopt;
        }
    }
    ::unlink(temporary.c_str());
    return failure;
}

} // namespace

std::optional<std::string> write_file_atomically(const std::string& path, std::string_view bytes) {
    std::string reason;
    std::optional<OutputTarget> target = resolve_output(path, reason);
    if (!target) {
        return reason;
    }
    switch (target->kind) {
    case OutputTarget::Kind::folder:
        return std::strerror(EISDIR);
    case OutputTarget::Kind::special:
        return write_special(target->path, bytes);
    case OutputTarget::Kind::absent:
    case OutputTarget::Kind::regular:
        break;
    }
    return replace_regular(*target, bytes);
}

} // namespace klot::files
