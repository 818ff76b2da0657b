#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/start/start_screen.h"
#include "support/child_process.h"
#include "support/window_session.h"

namespace klot::testing {

// Tests of a program that opens on its start screen, in a window session whose settings,
// data and pictures are in folders of its own.
class StartScreenTest : public ::testing::Test {
  protected:
    void SetUp() override;
    // The program with these arguments alone, so that it opens on the start screen.
    std::unique_ptr<Child> start_bare(std::vector<std::string> arguments = {});
    // Waits until the display shows the start screen as it stands.
    bool shows(const start::StartScreen& screen) const;

    WindowSession session_;
};

} // namespace klot::testing
