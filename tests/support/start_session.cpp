/*
 * Runs a program in a window session and polls the display until it matches a start screen drawn
 * in memory.
 */
#include "support/start_session.h"

#include <chrono>
#include <utility>

#include "support/run_program.h"
#include "support/start_pictures.h"

namespace klot::testing {

void StartScreenTest::SetUp() {
    // A skip in SetUp keeps the test body from running, so tests need no check of their own.
    if (auto missing = session_.missing()) {
        GTEST_SKIP() << *missing;
    }
}

std::unique_ptr<Child> StartScreenTest::start_bare(std::vector<std::string> arguments) {
    return session_.start_as_given(std::move(arguments),
                                   {{"XDG_CONFIG_HOME", session_.path("config")},
                                    {"XDG_DATA_HOME", session_.path("data")},
                                    {"XDG_PICTURES_DIR", session_.path("pictures")}});
}

bool StartScreenTest::shows(const start::StartScreen& screen) const {
    // Drawn once, before the polling: later changes to screen do not count.
    const std::vector<unsigned char> expected = start_screen_rgb(screen);
    return eventually([&] { return session_.screenshot() == expected; }, std::chrono::seconds(20));
}

} // namespace klot::testing
