#pragma once

#include <memory>
#include <optional>

#include "backends/sdl/window_display.h"
#include "backends/start/start_screen.h"

namespace klot::backends {

// The program's one window, which the start screen and every match after it show in: open from
// the first of them to the end of the last, so that no window closes and opens between them.
struct ProgramWindow {
    ProgramWindow() = default;
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;
    ~ProgramWindow() { close(); }

    // Closes the window, and SDL with it.
    void close();

    WindowDisplay display;
    std::optional<start::Play> last_play; // what the start screen last started
};

// The window a handle holds; a new one, not yet open, when the handle is empty.
std::shared_ptr<ProgramWindow> program_window(const std::shared_ptr<void>& handle);

} // namespace klot::backends
