#include "platform/quit_signal.h"

#include <csignal>
#include <initializer_list>

namespace klot::platform {

namespace {
volatile std::sig_atomic_t quit_flag = 0;

extern "C" void raise_quit_flag(int) { quit_flag = 1; }
} // namespace

void install_quit_signals() {
    struct sigaction action {};
    action.sa_handler = raise_quit_flag;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked read or sleep returns and sees the flag
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal_number, &action, nullptr);
    }
}

bool quit_signalled() { return quit_flag != 0; }

} // namespace klot::platform
