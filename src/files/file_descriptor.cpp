/*
 * Owns a POSIX descriptor and moves whole byte strings through one. A negative number means
 * nothing is owned; release gives the number up without closing it, and close, the destructor and
 * move assignment build on that. The read and write loops carry on after signals and short
 * transfers.
 */
#include "files/file_descriptor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace klot::files {

FileDescriptor::~FileDescriptor() {
    close();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        descriptor_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

std::optional<std::string> FileDescriptor::close() {
    if (descriptor_ < 0) {
        return std::nullopt;
    }
    // release empties the object before the system call, so even a failed close is not tried again
    // by the destructor. An interrupted close counts as done.
    const int result = ::close(release());
    if (result != 0 && errno != EINTR) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

bool write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write of nothing sets no errno, so one is supplied for callers that report it.
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<std::string> read_whole_file(const std::string& path) {
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC)};
    if (!file.valid()) {
        return std::nullopt;
    }
    std::string bytes;
    std::string buffer(65536, '\0');
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

} // namespace klot::files
