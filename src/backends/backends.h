#pragma once
// The hosts the machine runs on: headless (scripted, virtual time), a desktop window and a
// web page.
// Uses the session (the input timeline) and the platform interface; used by the runtime only.

#include <memory>

#include "backends/window_module.h"
#include "platform/platform.h"
#include "session/backend_options.h"
#include "session/net/netplay_options.h"

namespace klot::backends {

std::unique_ptr<platform::Platform> make_headless_platform(session::BackendOptions options);
// Only in builds with the window backend. Never null: a display that cannot be opened is
// found out when the game sets its screen mode, which then fails.
std::unique_ptr<platform::Platform> make_window_platform(session::BackendOptions options);
// One side of a networked match, its keys from its script.
std::unique_ptr<platform::Platform> make_netplay_platform(const session::BackendOptions& options,
                                                          const session::net::NetplayOptions& net);
// The host in a web page (builds for the browser only).
std::unique_ptr<platform::Platform> make_page_platform(session::BackendOptions options);
// The start screen in the page's canvas, until a way to play is taken there or the page ends
// the run; the way taken goes into request, and to the page, which offers it again as "play
// again" on the next run's start screen.
void run_page_start_screen(StartRequest& request);
// The player in the page's canvas, until Escape there or the page ends the run (closed).
void run_page_watch(WatchRequest& request);

} // namespace klot::backends
