#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <SDL.h>

namespace klot::backends {

// A few words shown after the window's own title for a while (where a screenshot went), then
// the plain title again.
class TitleNote {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds SHOWN_FOR{2};

    explicit TitleNote(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void show(SDL_Window* window, const std::string& note, Clock::time_point now);
    // Puts the plain title back once the note has been shown long enough.
    void expire(SDL_Window* window, Clock::time_point now);

  private:
    std::string title_;
    std::optional<Clock::time_point> until_;
};

} // namespace klot::backends
