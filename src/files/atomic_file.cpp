#include "files/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace klot::files {

namespace {

bool write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::optional<std::string> write_file_atomically(const std::string& path, std::string_view bytes) {
    // A unique name, so no file of the user's that happens to end in ".tmp" is touched.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        return std::strerror(errno);
    }
    ::fchmod(descriptor, 0644);
    const bool written = write_all(descriptor, bytes);
    const int write_reason = errno;
    const bool closed = ::close(descriptor) == 0;
    const int close_reason = errno;
    if (!written || !closed) {
        ::unlink(temporary.c_str());
        return std::strerror(written ? close_reason : write_reason);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int reason = errno;
        ::unlink(temporary.c_str());
        return std::strerror(reason);
    }
    return std::nullopt;
}

} // namespace klot::files
