#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_descriptor.h"

namespace klot::files {

// What tells whether a file was written to: its inode, size and times of change.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool regular = false;
    // The version of the open file; nothing when it cannot be had.
    static std::optional<FileVersion> of(int descriptor);
    bool operator==(const FileVersion&) const = default;
};

// A file kept open once it was read, to be read again between two offsets.
struct KeptFile {
    FileDescriptor descriptor;
    std::uint64_t begin = 0; // where the part to read again starts
    std::uint64_t end = 0;   // and where it ends
    FileVersion version;     // the file as the first reading left it
};

// A text read a line at a time through a buffer of a fixed size, so that its length costs no
// memory: a text in memory, a descriptor read once from where it stands (a pipe too), or a
// kept file read again, which stops when the file was written to since.
class LineReader {
  public:
    struct Line {
        std::string_view text; // without its '\n'
        bool whole;            // it ended with a '\n'
    };
    // A line longer than this comes in pieces of this length.
    static constexpr std::size_t BUFFER_BYTES = std::size_t{1} << 18;

    explicit LineReader(std::string_view text);
    // Reads on until the end of the file, copying every byte read to copy_to when it is one.
    LineReader(int descriptor, int copy_to);
    // Reads the kept file's part again.
    explicit LineReader(std::shared_ptr<const KeptFile> file);

    // Its buffer holds views of itself: a reader moves, it is not copied.
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    LineReader(LineReader&&) = default;
    LineReader& operator=(LineReader&&) = default;
    ~LineReader() = default;

    // Takes up the reading again where a line began, at an offset() it gave: at once when the
    // bytes are still in the buffer (or the text is in memory), else by reading the kept file
    // again from there. A descriptor read once goes back only within its buffer.
    void seek(std::uint64_t offset);

    // The next line, valid until the next call; nothing at the end, when a read failed or the
    // kept file changed (failure() says which), or when a quit signal came.
    std::optional<Line> next();
    // How many bytes the lines taken so far held, their line ends included.
    std::uint64_t offset() const { return offset_; }
    const std::optional<std::string>& failure() const { return failure_; }
    bool interrupted() const { return interrupted_; }

  private:
    void make_buffer();
    // Moves what is left to the front and reads more after it; false when nothing came.
    bool refill();
    bool read_some(char* into, std::size_t room, std::size_t& got);

    std::string buffer_;
    std::string_view whole_; // a text in memory, all of it
    std::string_view text_;  // what is left to take
    bool at_end_ = false;
    int descriptor_ = -1;
    int copy_to_ = -1;
    bool waits_ = false; // a pipe or device: a read may wait, and a quit signal must end it
    std::shared_ptr<const KeptFile> file_;
    std::uint64_t position_ = 0; // where the next read of a kept file starts
    std::uint64_t offset_ = 0;
    std::optional<std::string> failure_;
    bool interrupted_ = false;
};

// An unnamed file in the temporary folder, gone once closed; invalid when none can be made.
FileDescriptor open_scratch_file();

} // namespace klot::files
