/*
 * Shows a note after the window's title until a deadline; a new note restarts the time, and the
 * caller must keep calling expire.
 */
#include "backends/sdl/title_note.h"

namespace klot::backends {

void TitleNote::show(SDL_Window* window, const std::string& note, Clock::time_point now) {
    SDL_SetWindowTitle(window, (title_ + " \u2014 " + note).c_str());
    until_ = now + SHOWN_FOR;
}

void TitleNote::expire(SDL_Window* window, Clock::time_point now) {
    if (until_ && now >= *until_) {
        SDL_SetWindowTitle(window, title_.c_str());
        until_.reset();
    }
}

} // namespace klot::backends
