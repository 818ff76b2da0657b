#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/quit_signal.h"

namespace klot::platform {

void Platform::drive(RunSteps& run) {
    Flow answer_given = Flow::go_on;
    for (Wait wait = run.run_until_next_wait(answer_given); wait.kind != WaitKind::ended;
         wait = run.run_until_next_wait(answer_given)) {
        answer_given = answer(wait);
    }
}

void Platform::bell() {
    const char bel = 7;
    // Unbuffered, straight to the descriptor, as the DOS direct console output was.
    while (::write(STDOUT_FILENO, &bel, 1) < 0 && errno == EINTR) {
    }
}

InputSource Platform::input_source() {
    // Standard input stays what it was at the start: one look, not one per key poll.
    if (!stdin_source_) {
        stdin_source_ = source_of_standard_input();
    }
    return *stdin_source_;
}

InputSource Platform::source_of_standard_input() {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0) {
        return InputSource::console; // closed: nothing to read, play from the keyboard
    }
    if (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) {
        return InputSource::stream;
    }
    // Terminals, /dev/null and other devices: a desktop launcher gives /dev/null.
    return InputSource::console;
}

namespace {

// Waits until standard input has a byte or its end; false when a quit signal came first.
bool wait_for_input() {
    std::array<pollfd, 2> watched{
        {{STDIN_FILENO, POLLIN, 0}, {quit_signal_descriptor(), POLLIN, 0}}};
    if (::poll(watched.data(), watched.size(), -1) < 0) {
        return errno != EINTR; // any other failure: let the read report it
    }
    return watched[1].revents == 0;
}

} // namespace

std::optional<std::uint8_t> Platform::read_input_byte() {
    unsigned char byte = 0;
    while (!quit_signalled()) {
        if (!wait_for_input()) {
            continue; // the flag is up, or about to be looked at again
        }
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return std::nullopt;
}

} // namespace klot::platform
