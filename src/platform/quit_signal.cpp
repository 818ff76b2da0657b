#include "platform/quit_signal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace klot::platform {

namespace {
volatile std::sig_atomic_t quit_flag = 0;
int wake_read_end = -1;
int wake_write_end = -1;

extern "C" void raise_quit_flag(int) {
    const int saved = errno;
    quit_flag = 1;
    const char byte = 1;
    // Non-blocking: with the pipe already full, the wait has been woken anyway.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_write_end, &byte, 1);
    errno = saved;
}

// Once for the process, however many runs start on however many threads.
void open_wake_pipe() {
    static const bool opened = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            return false;
        }
        wake_read_end = ends[0];
        wake_write_end = ends[1];
        return true;
    }();
    static_cast<void>(opened);
}
} // namespace

void install_quit_signals() {
    open_wake_pipe();
    struct sigaction action {};
    action.sa_handler = raise_quit_flag;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read or sleep returns and sees the flag
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal_number, &action, nullptr);
    }
}

bool quit_signalled() {
    return quit_flag != 0;
}

int quit_signal_descriptor() {
    return wake_read_end;
}

} // namespace klot::platform
