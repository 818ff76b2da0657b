#pragma once

#include <filesystem>

#include "runtime/settings.h"

namespace klot::runtime {

// The settings file of a window run, kept up with the player: the start screen and the
// window's close each save what they changed on top of what the other saved before.
class KeptSettings {
  public:
    // broken: the file was put aside, so the next save writes a new one even unchanged.
    KeptSettings(std::filesystem::path path, Settings loaded, bool broken);

    const Settings& settings() const { return settings_; }
    // Writes the settings when they differ from the last kept; a failure is one line on
    // standard error, and the run goes on.
    void keep(const Settings& settings);

  private:
    std::filesystem::path path_;
    Settings settings_;
    bool rewrite_;
};

} // namespace klot::runtime
