#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/run_program.h"
#include "support/virtual_display.h"

namespace klot::testing {

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The arguments of a window run that plays at once: two players here, unless they choose
// another way to play (the computer, a networked match, a script, a headless run).
std::vector<std::string> played_here(std::vector<std::string> arguments);

// The program in a window on an X server of its own, run in a directory of its own, its
// standard output and error in klot.log there.
class WindowSession {
  public:
    explicit WindowSession(const std::string& screen = "640x480x24") : server_(screen) {}

    // Why the session cannot run (no Xvfb, xdotool or import), or nothing.
    std::optional<std::string> missing() const;
    std::unique_ptr<Child> start(std::vector<std::string> arguments, Environment extra = {});
    // The program with these arguments alone, so that a bare one opens on its start screen.
    std::unique_ptr<Child> start_as_given(std::vector<std::string> arguments,
                                          Environment extra = {});
    // Waits until the display shows the title screen (the ball's red top at its centre), when
    // the game waits for the key that starts it: keys sent before are typed ahead.
    bool title_screen_shown(std::chrono::milliseconds limit) const;
    int key(const std::vector<std::string>& keys) const;
    int type(const std::string& text) const;
    // The game window's title; empty when there is none.
    std::string title() const;
    // The X ids of the windows by the game's name, one a line; empty when there is none.
    std::string window_ids() const;
    int xdotool_on_window(std::vector<std::string> command) const;
    // The whole display's pixels, 8-bit RGB (ImageMagick's import); empty on failure.
    std::vector<unsigned char> screenshot() const;

    std::string path(const std::string& name) const { return directory_.path(name); }
    std::string log() const { return read_file(path("klot.log")); }
    VirtualDisplay& server() { return server_; }
    const std::string& display() const { return server_.name(); }

  private:
    TemporaryDirectory directory_;
    VirtualDisplay server_;
};

} // namespace klot::testing
