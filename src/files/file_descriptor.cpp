/*
 * Keeps a descriptor owned by one object at a time through moves, and writes byte strings out in
 * full despite short writes.
 */
#include "files/file_descriptor.h"

#include <cerrno>
#include <cstring>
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
    // Released before the call, so that a second close or the destructor does nothing. EINTR is
    // not retried: Linux has freed the number by then.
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
        // A write of 0 bytes sets no errno, so one is supplied for callers that turn errno into
        // text.
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace klot::files
