// The number texts written without the standard library's floating-point to_chars must read
// exactly as to_chars writes them, or the state file and the printed numbers would change.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "services/decimal_text.h"

namespace {

using klot::services::scientific_text;
using klot::services::shortest_fixed_text;

// to_chars writes no terminating null, so the string runs from the start of the buffer to
// result.ptr, one past the last character. Without a precision it picks the fewest digits that
// read back as the same float; even the tiniest floats need only about 50 characters of the 128.
std::string to_chars_fixed(float value) {
    char text[128];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return {text, result.ptr};
}

std::string to_chars_scientific(double value, int digits) {
    char text[64];
    auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, digits);
    return {text, result.ptr};
}

// Copies the bytes, so the result has exactly these bits: 1 gives the smallest denormal, not 1.0f.
float float_of_bits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Besides both zeros and the limits, the list has literals that no float holds exactly:
// 16777217.0f becomes 16777216, and 1e-45f becomes the smallest denormal.
TEST(DecimalTextTest, ShortestFixedMatchesToCharsOnChosenValues) {
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            0.1f,
                            5000.0f,
                            1e10f,
                            1e-10f,
                            3.5f,
                            0.3f,
                            2.0f / 3,
                            16777216.0f,
                            16777217.0f,
                            8.0f,
                            1024.0f,
                            0.00048828125f,
                            123456.78f,
                            -987.625f,
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::denorm_min(),
                            9.999999e-5f,
                            1e-45f};
    for (const float value : values) {
        EXPECT_EQ(shortest_fixed_text(value), to_chars_fixed(value)) << value;
    }
}

// Powers of two are where the nearest decimal can miss a lopsided interval.
TEST(DecimalTextTest, ShortestFixedMatchesToCharsOnEveryPowerOfTwoAndItsNeighbours) {
    // 2^-149 is the smallest denormal and 2^127 the largest power of two in a float. At 2^24 the
    // neighbours are 16777215 and 16777218, a gap of 1 below and 2 above.
    for (int exponent = -149; exponent <= 127; ++exponent) {
        const float power = std::ldexp(1.0f, exponent);
        for (const float value :
             {power, std::nextafter(power, 0.0f), std::nextafter(power, INFINITY)}) {
            if (std::isfinite(value)) {
                ASSERT_EQ(shortest_fixed_text(value), to_chars_fixed(value)) << value;
            }
        }
    }
}

TEST(DecimalTextTest, ShortestFixedMatchesToCharsOnRandomFloats) {
    // The fixed seed draws the same floats on each run, so a failure can be repeated.
    std::mt19937 random(20261224);
    for (int i = 0; i < 200000; ++i) {
        // Each draw is a whole bit pattern, which spreads the values over every exponent and both
        // signs. Patterns that spell an infinity or a NaN are skipped below.
        const float value = float_of_bits(static_cast<std::uint32_t>(random()));
        if (std::isfinite(value)) {
            ASSERT_EQ(shortest_fixed_text(value), to_chars_fixed(value)) << value;
        }
    }
}

TEST(DecimalTextTest, ScientificMatchesToChars) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        double value;
        const std::uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) {
            ASSERT_EQ(scientific_text(value, 15), to_chars_scientific(value, 15)) << value;
        }
    }
    // These two expected texts are spelled out and so do not depend on to_chars: 0.5 is padded
    // with zeros to 15 places, and 1.23456789 cut to three places rounds up to 1.235.
    EXPECT_EQ(scientific_text(0.5, 15), "5.000000000000000e-01");
    EXPECT_EQ(scientific_text(123456789.0, 3), "1.235e+08");
}

} // namespace
