/*
 * Plays the bell by pushing 16-bit mono samples into SDL's audio queue. A nonzero device_ means
 * both that a device is open and that this object holds SDL's audio subsystem. open() sets it,
 * close() gives both back, and ring() does nothing while it is 0.
 */
#include "backends/sdl/window_sound.h"

#include <cstdio>

#include "backends/live/bell_tone.h"
#include "backends/sdl/quiet_sound_library.h"

namespace klot::backends {

namespace {

constexpr int AUDIO_RATE = 48000;

void say_no_sound() {
    std::fputs("klot: no sound device; playing without sound\n", stderr);
}

} // namespace

void WindowSound::open() {
    silence_sound_library();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        say_no_sound();
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = AUDIO_RATE;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    SDL_AudioSpec obtained{};
    // wanted has no callback, which is what lets ring() queue samples. Only the rate may differ
    // from the one asked for, so the tone is made for obtained.freq.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        say_no_sound();
        return;
    }
    tone_ = bell_tone(obtained.freq);
    // SDL opens a device paused; queued bells would stay unheard without this.
    SDL_PauseAudioDevice(device_, 0);
}

void WindowSound::close() {
    // The check lets close() run again, as the destructor does, without quitting the subsystem
    // twice.
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void WindowSound::ring() {
    if (device_ == 0) {
        return;
    }
    if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
        close(); // the device went away
        return;
    }
    // SDL counts its queue in bytes, so the tone's length is taken in bytes too.
    const auto bytes = static_cast<Uint32>(tone_.size() * sizeof(std::int16_t));
    // Bells in quick succession do not pile up into a long drone.
    if (SDL_GetQueuedAudioSize(device_) < bytes / 2) {
        SDL_QueueAudio(device_, tone_.data(), bytes);
    }
}

void WindowSound::device_removed(const SDL_AudioDeviceEvent& event) {
    if (event.iscapture == 0 && event.which == device_) {
        close();
    }
}

} // namespace klot::backends
