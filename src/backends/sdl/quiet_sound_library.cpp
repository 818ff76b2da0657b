#include "backends/sdl/quiet_sound_library.h"

#include <dlfcn.h>

namespace klot::backends {

namespace {

// The signature of ALSA's error handler: file, line, function, error number, printf format.
extern "C" void ignore_sound_library_error(const char*, int, const char*, int, const char*, ...) {}

using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetErrorHandler = int (*)(ErrorHandler);

} // namespace

void silence_sound_library() {
    // Loaded here first, the library stays loaded; SDL's own load later finds this one.
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        return; // no ALSA: nothing to silence
    }
    auto set_handler =
        reinterpret_cast<SetErrorHandler>(dlsym(library, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) {
        set_handler(ignore_sound_library_error);
    }
}

} // namespace klot::backends
