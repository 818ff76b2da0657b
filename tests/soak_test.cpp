#include <gtest/gtest.h>

#include "support/soak.h"

namespace klot::testing {
namespace {

// A shorter soak than the long one run by tools/soak; the same checks after every frame.
TEST(Soak, RandomKeysKeepTheBallOnTheScreenAndScoresRiseByOne) {
    const SoakResult result = run_soak(300000, 12345);
    EXPECT_EQ(result.fault, "");
    EXPECT_GT(result.frames, 250000u);
    EXPECT_GT(result.points, 100u);
    EXPECT_LT(result.rss_growth_kib, 1024);
}

} // namespace
} // namespace klot::testing
