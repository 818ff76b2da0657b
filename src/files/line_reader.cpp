/*
 * Hands out a text line by line as views, either straight from memory or from one fixed buffer
 * filled from a descriptor. next() looks for a line end in what is left; when there is none,
 * refill() moves the rest to the front and read_some() reads more behind it. offset_ counts the
 * bytes handed out and is what seek() takes to go back, while position_ is where the next pread
 * starts. Once a failure or an interruption is noted, refill() reads no more.
 */
#include "files/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/quit_signal.h"

namespace klot::files {

namespace {

// The cast comes before the multiplication, so a 32-bit time_t cannot overflow it: 2 s and 5 ns
// give 2'000'000'005.
std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// A descriptor whose fstat fails counts as not regular, so its reads wait in poll first.
bool is_regular(int descriptor) {
    const std::optional<FileVersion> version = FileVersion::of(descriptor);
    return version && version->regular;
}

// Waits until the descriptor has bytes or a quit signal came; false for the signal.
bool wait_readable(int descriptor) {
    for (;;) {
        if (platform::quit_signalled()) {
            return false;
        }
        pollfd watched[2] = {{descriptor, POLLIN, 0},
                             {platform::quit_signal_descriptor(), POLLIN, 0}};
        const nfds_t count = watched[1].fd >= 0 ? 2 : 1;
        // Only EINTR goes round again. Any other poll error ends the wait too and is left to the
        // read that follows.
        if (::poll(watched, count, -1) >= 0 || errno != EINTR) {
            return !platform::quit_signalled();
        }
    }
}

} // namespace

std::optional<FileVersion> FileVersion::of(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        return std::nullopt;
    }
    // Both times are kept because setting the modification time back still moves the change time.
    return FileVersion{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino),
                       static_cast<std::int64_t>(info.st_size),
                       nanoseconds(info.st_mtim),
                       nanoseconds(info.st_ctim),
                       S_ISREG(info.st_mode)};
}

// The view covers the whole text from the start, so at_end_ keeps refill() from reading. The
// caller's bytes must outlive the reader.
LineReader::LineReader(std::string_view text) : whole_(text), text_(text), at_end_(true) {}

LineReader::LineReader(int descriptor, int copy_to)
    : descriptor_(descriptor), copy_to_(copy_to), waits_(!is_regular(descriptor)) {
    make_buffer();
}

// Members are initialized in the order the header declares them: descriptor_ is taken before file
// is moved from, and position_ is read through file_ after that. Reordering the fields would break
// this.
LineReader::LineReader(std::shared_ptr<const KeptFile> file)
    : descriptor_(file->descriptor.get()), file_(std::move(file)), position_(file_->begin) {
    make_buffer();
}

void LineReader::make_buffer() {
    buffer_.resize(BUFFER_BYTES);
    text_ = std::string_view{buffer_}.substr(0, 0); // empty, but within the buffer
}

void LineReader::seek(std::uint64_t offset) {
    if (whole_.data() != nullptr) {
        text_ =
            whole_.substr(static_cast<std::size_t>(std::min<std::uint64_t>(offset, whole_.size())));
        offset_ = offset;
        return;
    }
    // The buffer holds the bytes from buffered_from up to buffered_to of the reading.
    const bool within = text_.data() != nullptr;
    // What was taken still lies in the buffer before text_. With offset_ 100, text_ starting 40
    // bytes in and 20 bytes left, the buffer covers 60 to 120, and seek(70) gives the 50 bytes
    // from index 10.
    const std::uint64_t taken =
        within ? static_cast<std::uint64_t>(text_.data() - buffer_.data()) : 0;
    const std::uint64_t buffered_from = offset_ - taken;
    const std::uint64_t buffered_to = offset_ + text_.size();
    if (within && offset >= buffered_from && offset <= buffered_to) {
        text_ = std::string_view{buffer_}.substr(static_cast<std::size_t>(offset - buffered_from),
                                                 static_cast<std::size_t>(buffered_to - offset));
    } else {
        if (!file_) {
            std::abort(); // a fault of ours: what is played is a text or a kept file
        }
        text_ = std::string_view{buffer_}.substr(0, 0);
        // Offsets count from the start of the kept part: begin 100 and offset 30 read on at 130.
        // at_end_ is cleared, or refill() would refuse to read.
        position_ = file_->begin + offset;
        at_end_ = false;
    }
    offset_ = offset;
}

std::optional<LineReader::Line> LineReader::next() {
    for (;;) {
        // An empty view may hold no pointer at all, which memchr must not be given.
        const void* found = text_.empty() ? nullptr : std::memchr(text_.data(), '\n', text_.size());
        if (found != nullptr) {
            const auto length =
                static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
            const std::string_view line = text_.substr(0, length);
            text_.remove_prefix(length + 1);
            offset_ += length + 1;
            return Line{line, true};
        }
        if (text_.size() >= BUFFER_BYTES || !refill()) {
            break;
        }
    }
    // After a failed or interrupted read the rest may be a line cut short, so it is not passed off
    // as the last one.
    if (text_.empty() || failure_ || interrupted_) {
        return std::nullopt;
    }
    // The last bytes, with no line end, or a piece of a line longer than the buffer.
    const std::string_view piece = text_;
    // The null view also tells seek() that the buffer no longer counts, so going back from here
    // reads the kept file again.
    text_ = {};
    offset_ += piece.size();
    return Line{piece, !at_end_};
}

bool LineReader::refill() {
    if (at_end_ || failure_ || interrupted_) {
        return false;
    }
    const std::size_t kept = text_.size();
    // This overwrites the bytes that earlier lines point to, which is why a line is valid only
    // until the next call.
    std::memmove(buffer_.data(), text_.data(), kept);
    std::size_t got = 0;
    const bool read = read_some(buffer_.data() + kept, BUFFER_BYTES - kept, got);
    // Set after a failed read too, since the kept bytes have already moved to the front.
    text_ = {buffer_.data(), kept + got};
    if (read && got == 0) {
        at_end_ = true;
    }
    return read && got > 0;
}

bool LineReader::read_some(char* into, std::size_t room, std::size_t& got) {
    if (file_) {
        // Checked before each read. A version that cannot be had compares unequal, so it counts as
        // a change.
        if (FileVersion::of(descriptor_) != file_->version) {
            failure_ = "it was changed after it was read";
            return false;
        }
        // With end 500 and position_ 480, a room of 1000 shrinks to 20. At the end it is 0, and
        // the empty read makes refill() set at_end_.
        room = static_cast<std::size_t>(std::min<std::uint64_t>(room, file_->end - position_));
    } else if (platform::quit_signalled()) {
        interrupted_ = true; // the first reading of a large file ends at once too
        return false;
    }
    for (;;) {
        if (waits_ && !wait_readable(descriptor_)) {
            interrupted_ = true;
            return false;
        }
        // pread leaves the descriptor's own offset alone, so readers sharing one kept file do not
        // disturb each other.
        const ssize_t count = file_
                                  ? ::pread(descriptor_, into, room, static_cast<off_t>(position_))
                                  : ::read(descriptor_, into, room);
        if (count >= 0) {
            got = static_cast<std::size_t>(count);
            break;
        }
        if (errno != EINTR) {
            failure_ = std::strerror(errno);
            return false;
        }
        if (platform::quit_signalled()) {
            interrupted_ = true;
            return false;
        }
    }
    position_ += got;
    if (copy_to_ >= 0 && !write_all(copy_to_, {into, got})) {
        failure_ = std::string{"cannot keep a copy of it: "} + std::strerror(errno);
        return false;
    }
    return true;
}

FileDescriptor open_scratch_file() {
    const char* folder = std::getenv("TMPDIR");
    // mkostemp writes the final name over the X's, so it needs a string of its own. An empty
    // TMPDIR counts as unset.
    std::string name =
        std::string{folder != nullptr && *folder != '\0' ? folder : "/tmp"} + "/klot-script-XXXXXX";
    FileDescriptor file{::mkostemp(name.data(), O_CLOEXEC)};
    if (file.valid()) {
        ::unlink(name.c_str()); // unnamed: it goes with the program, however that ends
    }
    return file;
}

} // namespace klot::files
