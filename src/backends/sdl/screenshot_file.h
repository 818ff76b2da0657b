#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/framebuffer.h"

namespace klot::backends {

// Saves the screen as FOLDER/klot-DATE-TIME.png (FOLDER empty: the current one), saying on
// standard error where it went or why not; returns the few words the title shows for it.
std::string save_screenshot(const platform::Framebuffer& screen, const std::string& folder);

// Saves a GIF as FOLDER/klot-DATE-TIME.gif through write (the reason when it failed), said
// as save_screenshot says it.
std::string save_gif(const std::string& folder,
                     const std::function<std::optional<std::string>(const std::string&)>& write);

} // namespace klot::backends
