/*
 * Writes output so that the target changes only at the end, when the whole content is on disk.
 * open() creates and locks a side file, or opens a device or FIFO directly, in which case
 * side_path_ stays empty and the later steps branch on that. Appended bytes gather in pending_
 * until write_pending() writes them, and finish() syncs, closes and then renames or copies. The
 * first write failure stays in failure_, stops later writes and is handed to the caller once, by
 * whichever of flush() and finish() comes first.
 */
#include "files/growing_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klot::files {

namespace {

constexpr auto SYNC_INTERVAL = std::chrono::seconds(1);

// Rewrites the existing file rather than replacing it, so every hard link to it sees the new
// content. The sync and the checked close come before success is reported, because the caller then
// deletes the source. On failure the source is left alone.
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

// A side file longer than this holds more than a worthless one ever could.
constexpr std::size_t MAX_WORTHLESS_BYTES = 4096;

// Whether a run still writes the file: a recording under way holds a lock on its side file.
bool held_by_a_run(int descriptor) {
    // A shared lock is refused only while someone holds an exclusive one, so two processes that
    // merely look do not take each other for a run. The system drops the lock when its holder
    // dies, so the side file of a killed run counts as not held. So does one where flock fails for
    // another reason.
    if (::flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
        ::flock(descriptor, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// The first bytes of a regular file, one more than MAX_WORTHLESS_BYTES at most; nothing when
// it is not a regular file, cannot be read, or (for another run's file) a run still writes it.
std::optional<std::string> first_bytes(const std::string& path, bool of_another_run) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (of_another_run && held_by_a_run(file.get()))) {
        return std::nullopt;
    }
    // The extra byte lets the caller tell a file of exactly the limit from a longer one, whose
    // beginning alone must not condemn it.
    std::string text(MAX_WORTHLESS_BYTES + 1, '\0');
    const ssize_t got = ::read(file.get(), text.data(), text.size());
    if (got < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(got));
    return text;
}

bool worthless_file(const std::string& path, const GrowingFile::Worthless& worthless,
                    bool of_another_run) {
    if (!worthless) {
        return false;
    }
    const std::optional<std::string> text = first_bytes(path, of_another_run);
    return text && text->size() <= MAX_WORTHLESS_BYTES && worthless(*text);
}

// A new side file, locked while this run writes it, so that no other run takes it for one
// left behind.
FileDescriptor create_side_file(const std::string& path) {
    // O_EXCL makes this fail with EEXIST when anything is already at the path, even a symbolic
    // link. Mode 0600 holds only until open() sets the intended one.
    FileDescriptor file{
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600)};
    if (file.valid()) {
        ::flock(file.get(), LOCK_EX | LOCK_NB); // new: nobody else can hold it
    }
    return file;
}

} // namespace

std::unique_ptr<GrowingFile> GrowingFile::open(const std::string& path, std::string& failure,
                                               Worthless worthless) {
    std::unique_ptr<GrowingFile> file{new GrowingFile};
    file->worthless_ = std::move(worthless);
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
        // Without O_NONBLOCK, opening a FIFO that nobody reads would hang. With it the open fails
        // with ENXIO, which is reported as a broken pipe. The flag is cleared afterwards so that
        // writes wait for a slow reader instead of failing.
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
    file->file_ = create_side_file(file->side_path_);
    int error = errno; // the look at a side file left behind may change errno
    // The second attempt is exclusive too: if another run creates the file between the unlink and
    // the retry, this one reports it as existing instead of sharing it.
    if (!file->file_.valid() && error == EEXIST &&
        worthless_file(file->side_path_, file->worthless_, true) &&
        ::unlink(file->side_path_.c_str()) == 0) {
        file->replaced_ = true;
        file->file_ = create_side_file(file->side_path_);
        error = errno;
    }
    if (!file->file_.valid()) {
        if (error == EEXIST) {
            failure = "'" + file->side_path_ +
                      "' holds a recording that was cut short; move it away or remove it";
        } else {
            failure = "cannot write '" + file->side_path_ + "': " + std::strerror(error);
        }
        return nullptr;
    }
    ::fchmod(file->file_.get(), mode);
    file->last_sync_ = std::chrono::steady_clock::now();
    return file;
}

void GrowingFile::note_failure(const std::string& reason) {
    failure_ = "'" + (side_path_.empty() ? target_.path : side_path_) + "': " + reason;
}

std::optional<std::string> GrowingFile::fail_with(const std::string& reason) {
    note_failure(reason);
    return take_failure();
}

std::optional<std::string> GrowingFile::take_failure() {
    if (!failure_ || failure_given_) {
        return std::nullopt;
    }
    failure_given_ = true;
    return failure_;
}

// The lock check is skipped because this run may still hold the lock through file_, for example
// after a failed fsync, and a second descriptor would see that as another run's.
bool GrowingFile::side_file_worthless() const {
    return !side_path_.empty() && worthless_file(side_path_, worthless_, false);
}

void GrowingFile::write_pending() {
    if (failure_ || pending_.empty()) {
        return;
    }
    if (!write_all(file_.get(), pending_)) {
        note_failure(std::strerror(errno));
        pending_.clear();
        return;
    }
    pending_.clear();
    const auto now = std::chrono::steady_clock::now();
    // Checked only after a write, so an idle file is not synced again. Devices and FIFOs are left
    // out.
    if (!side_path_.empty() && now - last_sync_ >= SYNC_INTERVAL) {
        last_sync_ = now;
        ::fdatasync(file_.get()); // against a power cut; a failure shows at the final sync
    }
}

std::optional<std::string> GrowingFile::flush() {
    write_pending();
    return take_failure();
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
    std::optional<std::string> failure = write_out();
    // Tests failure_ rather than the local failure, which is empty when a flush has already handed
    // the reason out.
    if (failure_ && side_file_worthless()) {
        ::unlink(side_path_.c_str()); // nothing in it to keep, and it would block the next run
    }
    return failure;
}

std::optional<std::string> GrowingFile::write_out() {
    write_pending();
    if (failure_) {
        file_.close(); // the side file keeps what was written before the failure
        return take_failure();
    }
    if (side_path_.empty()) {
        auto failure = file_.close();
        return failure ? fail_with(*failure) : std::nullopt;
    }
    // The data must be on disk before the rename; otherwise a power cut could leave the target's
    // name on a file with missing content.
    if (::fsync(file_.get()) != 0) {
        return fail_with(std::strerror(errno));
    }
    if (auto failure = file_.close()) {
        return fail_with(*failure);
    }
    // A rename would give only this one name the new content and leave the other hard links with
    // the old.
    if (target_.kind == OutputTarget::Kind::regular && target_.links > 1) {
        if (auto failure = copy_in_place(side_path_, target_.path)) {
            return fail_with(*failure);
        }
        ::unlink(side_path_.c_str());
        return std::nullopt;
    }
    if (std::rename(side_path_.c_str(), target_.path.c_str()) != 0) {
        return fail_with(std::strerror(errno));
    }
    return std::nullopt;
}

bool side_file_in_use(const std::string& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)};
    return file.valid() && held_by_a_run(file.get());
}

} // namespace klot::files
