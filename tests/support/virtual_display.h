#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace klot::testing {

// Whether this build made the window module; a build without it plays headless only.
constexpr bool WINDOW_BUILT = KLOT_WINDOW_BUILT;

// The full path of a program found on PATH, if there is one.
std::optional<std::string> program_on_path(const std::string& name);

// ASAN_OPTIONS for a program that opens a window: the X client libraries, loaded and unloaded
// at run time, leave allocations the leak checker cannot name; every other check stays on.
std::string asan_options_without_leak_checks();

// The environment of a window on that display: no Wayland, silent sound, and home and
// settings in the folder given (ending in '/').
std::vector<std::pair<std::string, std::optional<std::string>>>
window_environment(const std::string& display, const std::string& home);

// An X server of the test's own (Xvfb, 640 x 480 unless a screen such as "1920x1080x24" is
// given), stopped at destruction. name() is empty when Xvfb is not installed or did not start.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(std::string screen = "640x480x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return name_; }
    // Takes the server away, as in the middle of a run.
    void kill();

  private:
    void start_server();

    std::string screen_;
    pid_t server_ = -1;
    std::string name_;
};

} // namespace klot::testing
