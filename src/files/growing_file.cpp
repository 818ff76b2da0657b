/*
 * Collects appended bytes in memory and writes them out at each flush, either to a side file or
 * straight into a special file. open() resolves the target and decides between the two; an empty
 * side_path_ marks the direct case from then on. finish() or discard() ends the run, whichever
 * comes first, and finished_ turns later calls of both into nothing. Without either, the side file
 * stays behind with what was flushed, and bytes still pending are lost.
 */
#include "files/growing_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klot::files {

namespace {

constexpr auto SYNC_INTERVAL = std::chrono::seconds(1);

// Fills the target through its existing inode, which keeps its other hard links attached. The
// target is emptied first, so until this succeeds the side file is the full copy.
std::optional<std::string> copy_in_place(const std::string& from, const std::string& to) {
    FileDescriptor source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    FileDescriptor target{::open(to.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC)};
    if (!source.valid() || !target.valid()) {
        return std::strerror(errno);
    }
    std::string buffer(65536, '\0');
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::strerror(errno);
        }
        if (got == 0) {
            break;
        }
        if (!write_all(target.get(), {buffer.data(), static_cast<std::size_t>(got)})) {
            return std::strerror(errno);
        }
    }
    if (::fsync(target.get()) != 0) {
        return std::strerror(errno);
    }
    return target.close();
}

} // namespace

std::unique_ptr<GrowingFile> GrowingFile::open(const std::string& path, std::string& failure) {
    std::unique_ptr<GrowingFile> file{new GrowingFile};
    std::string reason;
    std::optional<OutputTarget> target = resolve_output(path, reason);
    if (!target) {
        failure = "cannot write '" + path + "': " + reason;
        return nullptr;
    }
    file->target_ = *target;
    if (target->kind == OutputTarget::Kind::folder) {
        failure = "cannot write '" + path + "': " + std::strerror(EISDIR);
        return nullptr;
    }
    if (target->kind == OutputTarget::Kind::special) {
        // Without O_NONBLOCK, opening a FIFO would wait until somebody reads it. With it the open
        // fails with ENXIO, reported as a broken pipe, and the flag is taken off again so that
        // later writes wait for a slow reader.
        file->file_ = FileDescriptor{
            ::open(target->path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)};
        if (!file->file_.valid()) {
            failure =
                "cannot write '" + path + "': " + std::strerror(errno == ENXIO ? EPIPE : errno);
            return nullptr;
        }
        const int flags = ::fcntl(file->file_.get(), F_GETFL);
        ::fcntl(file->file_.get(), F_SETFL, flags & ~O_NONBLOCK);
        return file;
    }
    file->side_path_ = target->path + std::string{SIDE_FILE_SUFFIX};
    const mode_t mode =
        target->kind == OutputTarget::Kind::regular ? target->mode : new_file_mode();
    // O_EXCL refuses a side file that already exists, so an earlier recording is not overwritten.
    file->file_ = FileDescriptor{
        ::open(file->side_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600)};
    if (!file->file_.valid()) {
        if (errno == EEXIST) {
            failure = "'" + file->side_path_ +
                      "' holds a recording that was cut short; move it away or remove it";
        } else {
            failure = "cannot write '" + file->side_path_ + "': " + std::strerror(errno);
        }
        return nullptr;
    }
    ::fchmod(file->file_.get(), mode);
    file->last_sync_ = std::chrono::steady_clock::now();
    return file;
}

std::optional<std::string> GrowingFile::flush() {
    // After a failed write part of pending_ may already be in the file, so trying again could
    // write it twice. The reason is given once here; finish() reads failure_ for itself, which
    // also covers a flush made by append().
    if (failure_ || pending_.empty()) {
        return std::nullopt;
    }
    if (!write_all(file_.get(), pending_)) {
        failure_ = std::strerror(errno);
        return failure_;
    }
    pending_.clear();
    const auto now = std::chrono::steady_clock::now();
    // With flushes 0.4, 0.8 and 1.1 seconds after opening, only the last one syncs. Special files
    // are not synced.
    if (!side_path_.empty() && now - last_sync_ >= SYNC_INTERVAL) {
        last_sync_ = now;
        ::fdatasync(file_.get()); // against a power cut; a failure shows at the final sync
    }
    return std::nullopt;
}

void GrowingFile::discard() {
    if (finished_) {
        return;
    }
    finished_ = true;
    file_.close();
    if (!side_path_.empty()) {
        ::unlink(side_path_.c_str());
    }
}

std::optional<std::string> GrowingFile::finish() {
    if (finished_) {
        return std::nullopt;
    }
    finished_ = true;
    if (auto failure = flush()) {
        return failure;
    }
    if (failure_) {
        // Reached when an earlier flush failed, since flush() then returns nothing.
        return failure_; // the side file keeps what was written before the failure
    }
    if (side_path_.empty()) {
        return file_.close();
    }
    if (::fsync(file_.get()) != 0) {
        return std::strerror(errno);
    }
    if (auto failure = file_.close()) {
        return failure;
    }
    if (target_.kind == OutputTarget::Kind::regular && target_.links > 1) {
        // If the copy fails, the side file is kept with the whole content.
        if (auto failure = copy_in_place(side_path_, target_.path)) {
            return failure;
        }
        ::unlink(side_path_.c_str());
        return std::nullopt;
    }
    if (std::rename(side_path_.c_str(), target_.path.c_str()) != 0) {
        return std::strerror(errno);
    }
    return std::nullopt;
}

} // namespace klot::files
