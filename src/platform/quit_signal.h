#pragma once

namespace klot::platform {

// SIGINT, SIGTERM and SIGHUP only raise a flag; the program ends at its next frame, pause or
// idle wait as closing the window does, so every file it writes is completed or left absent.
// A signal the launcher ignored (nohup, a background job's SIGINT) stays ignored.
void install_quit_signals();
bool quit_signalled();
// Turns readable once a quit signal has come, so a wait on it cannot miss one that lands just
// before the wait begins; -1 before install_quit_signals.
int quit_signal_descriptor();

} // namespace klot::platform
