/*
 * Ends the program's window together with SDL, and recovers or makes the one behind an untyped
 * handle.
 */
#include "backends/sdl/program_window.h"

#include <SDL.h>

#include "backends/sdl/display_loss.h"

namespace klot::backends {

void ProgramWindow::close() {
    if (display.is_open()) {
        display.close();
        SDL_Quit();
        on_display_loss_between_screens({}); // no display left to lose
    }
}

std::shared_ptr<ProgramWindow> program_window(const std::shared_ptr<void>& handle) {
    if (handle) {
        // The cast checks nothing: the handle must hold a ProgramWindow.
        return std::static_pointer_cast<ProgramWindow>(handle);
    }
    return std::make_shared<ProgramWindow>();
}

} // namespace klot::backends
