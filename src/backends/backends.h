#pragma once
// The hosts the machine runs on: headless (scripted, virtual time) and a desktop window.
// Uses the session (the input timeline) and the platform interface; used by the runtime only.

#include <memory>

#include "platform/platform.h"
#include "session/backend_options.h"
#include "session/net/netplay_options.h"

namespace klot::backends {

std::unique_ptr<platform::Platform> make_headless_platform(session::BackendOptions options);
// Null when the program was built without the window backend.
std::unique_ptr<platform::Platform> make_window_platform(session::BackendOptions options);
// One side of a networked match, its keys from its script.
std::unique_ptr<platform::Platform> make_netplay_platform(session::BackendOptions options,
                                                          session::net::NetplayOptions net);

} // namespace klot::backends
