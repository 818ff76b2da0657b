#pragma once

namespace klot::backends {

// Keeps the ALSA library, which SDL loads for sound, from printing its own error lines on
// standard error (eight of them on a machine without a sound card). The program says in
// one line of its own when there is no sound.
void silence_sound_library();

} // namespace klot::backends
