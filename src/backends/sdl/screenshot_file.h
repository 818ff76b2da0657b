#pragma once

#include <string>

#include "platform/framebuffer.h"

namespace klot::backends {

// Saves the screen as FOLDER/klot-DATE-TIME.png (FOLDER empty: the current one), saying on
// standard error where it went or why not; returns the few words the title shows for it.
std::string save_screenshot(const platform::Framebuffer& screen, const std::string& folder);

} // namespace klot::backends
