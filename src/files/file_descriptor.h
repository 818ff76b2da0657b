#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace klot::files {

// An open file descriptor, closed when it goes.
class FileDescriptor {
  public:
    explicit FileDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    bool valid() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }
    int release();
    // Closes now; the reason (strerror) when the close reported a failed write.
    std::optional<std::string> close();

  private:
    int descriptor_;
};

// Writes every byte, going on after interruptions; false with errno set on failure.
bool write_all(int descriptor, std::string_view bytes);

// Every byte of the file at path, read without streams (which would pull locales into the page);
// nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

} // namespace klot::files
