#include "runtime/kept_settings.h"

#include <cstdio>
#include <utility>

namespace klot::runtime {

KeptSettings::KeptSettings(std::filesystem::path path, Settings loaded, bool broken)
    : path_(std::move(path)), settings_(std::move(loaded)), rewrite_(broken) {}

void KeptSettings::keep(const Settings& settings) {
    if (settings == settings_ && !rewrite_) {
        return; // the file stays as the player left it
    }
    // What could not be written is not tried again unchanged, so it is reported once.
    settings_ = settings;
    if (auto failure = save_settings(path_, settings)) {
        std::fprintf(stderr, "klot: cannot save settings '%s': %s\n", path_.c_str(),
                     failure->c_str());
    }
    rewrite_ = false;
}

} // namespace klot::runtime
