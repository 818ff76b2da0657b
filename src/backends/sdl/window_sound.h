#pragma once

#include <cstdint>
#include <vector>

#include <SDL.h>

namespace klot::backends {

// The bell through SDL audio; without a sound device the game plays silently, saying so once.
class WindowSound {
  public:
    WindowSound() = default;
    WindowSound(const WindowSound&) = delete;
    WindowSound& operator=(const WindowSound&) = delete;
    ~WindowSound() { close(); }

    void open();
    void close();
    void ring();
    // A device went away: the bell's own ends the sound.
    void device_removed(const SDL_AudioDeviceEvent& event);

  private:
    SDL_AudioDeviceID device_ = 0;
    std::vector<std::int16_t> tone_;
};

} // namespace klot::backends
