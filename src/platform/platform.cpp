#include "platform/platform.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/quit_signal.h"

namespace klot::platform {

void Platform::bell() {
    const char bel = 7;
    // Unbuffered, straight to the descriptor, as the DOS direct console output was.
    while (::write(STDOUT_FILENO, &bel, 1) < 0 && errno == EINTR) {
    }
}

InputSource Platform::input_source() {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) {
        return InputSource::Console; // closed: nothing to read, play from the keyboard
    }
    if (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) {
        return InputSource::Stream;
    }
    // Terminals, /dev/null and other devices: a desktop launcher gives /dev/null.
    return InputSource::Console;
}

std::optional<std::uint8_t> Platform::read_input_byte() {
    unsigned char byte = 0;
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && errno == EINTR && !quit_signalled()) {
            continue;
        }
        return std::nullopt;
    }
}

} // namespace klot::platform
