#pragma once

#include <string>

#include <gtest/gtest.h>

#include "platform/framebuffer.h"

namespace klot::testing {

// Compares the screen's colour numbers with those of a golden indexed PNG (the palette and
// the file's bytes do not count). On a difference the message gives the count, the first
// differing pixel and the bounding box, and the screen is saved beside a temporary copy for
// a look. With KLOT_UPDATE_GOLDEN set in the environment the golden is written instead.
::testing::AssertionResult matches_golden(const platform::Framebuffer& screen,
                                          const std::string& golden_path);

} // namespace klot::testing
