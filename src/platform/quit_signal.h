#pragma once

namespace klot::platform {

// SIGINT, SIGTERM and SIGHUP only raise a flag; the program ends at its next poll, pause or
// idle wait as closing the window does, so every file it writes is completed or left absent.
void install_quit_signals();
bool quit_signalled();

} // namespace klot::platform
