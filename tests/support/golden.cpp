/*
 * Compares a screen with a stored PNG, colour index by colour index, and turns differences into a
 * test failure that can be read without opening either picture. A mismatch is summed up as a
 * count, the first differing pixel and a bounding box, and the actual screen is saved to the
 * temporary folder. With KLOT_UPDATE_GOLDEN set, the comparison is skipped and the screen becomes
 * the new golden file.
 */
#include "support/golden.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "files/png_file.h"

namespace klot::testing {

namespace {

using platform::SCREEN_HEIGHT;
using platform::SCREEN_WIDTH;

struct Differences {
    int count = 0;
    int first_x = 0;
    int first_y = 0;
    // The box starts inside out, so that the first minimum or maximum taken with a real coordinate
    // replaces each bound.
    int left = SCREEN_WIDTH;
    int top = SCREEN_HEIGHT;
    int right = -1;
    int bottom = -1;
    int expected = 0;
    int actual = 0;
};

// Scans row by row, so the first difference is the topmost, and the leftmost in its row. The
// golden indices must cover the full screen in that same order. Differences at (5, 9) and (3, 12)
// give a count of 2, first (5, 9), and the box (3, 9)-(5, 12).
Differences compare(const platform::Framebuffer& screen, const std::vector<std::uint8_t>& golden) {
    Differences found;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const int expected = golden[static_cast<std::size_t>(y) * SCREEN_WIDTH + x];
            if (screen.pixel(x, y) == expected) {
                continue;
            }
            if (found.count++ == 0) {
                // Replaces the whole record, including the count just raised, which is why it
                // starts with 1.
                found = {1, x, y, x, y, x, y, expected, screen.pixel(x, y)};
            }
            found.left = std::min(found.left, x);
            found.right = std::max(found.right, x);
            found.top = std::min(found.top, y);
            found.bottom = std::max(found.bottom, y);
        }
    }
    return found;
}

// Where the differing screen is kept for a look: the temporary folder, never the fixtures.
std::string save_actual(const platform::Framebuffer& screen, const std::string& golden_path) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "klot-golden";
    // Taking an error code keeps create_directories from throwing; if the folder can't be made,
    // the test still reports its pixel differences.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string path =
        (folder / std::filesystem::path(golden_path).stem()).string() + ".actual.png";
    // save_png returns an error when it fails, so a true result here means that nothing was saved.
    return files::save_png(screen, path) ? std::string("(not saved)") : path;
}

} // namespace

::testing::AssertionResult matches_golden(const platform::Framebuffer& screen,
                                          const std::string& golden_path) {
    // Only the variable's presence counts: an empty value or 0 also rewrites the golden file.
    if (std::getenv("KLOT_UPDATE_GOLDEN") != nullptr) {
        if (auto error = files::save_png(screen, golden_path)) {
            return ::testing::AssertionFailure() << *error;
        }
        return ::testing::AssertionSuccess() << "golden written: " << golden_path;
    }
    const files::IndexedImage golden = files::load_png_indices(golden_path);
    if (!golden.error.empty()) {
        return ::testing::AssertionFailure() << golden.error;
    }
    const Differences found = compare(screen, golden.indices);
    if (found.count == 0) {
        return ::testing::AssertionSuccess();
    }
    std::ostringstream message;
    message << found.count << " pixels differ from " << golden_path << "; the first at ("
            << found.first_x << ", " << found.first_y << ") is " << found.actual << ", expected "
            << found.expected << "; all within (" << found.left << ", " << found.top << ")-("
            << found.right << ", " << found.bottom << "); screen saved as "
            << save_actual(screen, golden_path);
    return ::testing::AssertionFailure() << message.str();
}

} // namespace klot::testing
