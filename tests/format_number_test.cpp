/*
 * Checks the text that format_number gives a single-precision number: a space or a minus, then at
 * most seven significant digits, with an exponent where the plain form will not do. Tables of
 * chosen values go through expect_forms and pin exact texts for rounding, the choice of form and
 * the special values. The last test sweeps the finite range instead, where read_back checks the
 * shape of each text and turns it into a number again to measure the error.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "services/text_output.h"

namespace {

using klot::services::format_number;
using klot::services::Real;

struct NumberCase {
    Real value;
    const char* text;
};

void expect_forms(std::initializer_list<NumberCase> cases) {
    for (const NumberCase& c : cases) {
        EXPECT_EQ(format_number(c.value), c.text) << "value " << c.value;
    }
}

TEST(FormatNumber, StandardFormOfTheReferenceValues) {
    // Negative zero loses its sign. 9999999 is the last whole number in plain form. 12345665 lies
    // exactly between two seven-digit values and goes up to 1.234567E+07. Below one, .0000001
    // still fits in seven decimal places, but .00000015 would need eight and so takes an exponent.
    expect_forms({
        {0.0F, " 0"},
        {-0.0F, " 0"},
        {1.0F, " 1"},
        {10.0F, " 10"},
        {123.0F, " 123"},
        {-1000.0F, "-1000"},
        {9999999.0F, " 9999999"},
        {10000000.0F, " 1E+07"},
        {12345678.0F, " 1.234568E+07"},
        {12345665.0F, " 1.234567E+07"},
        {0.5F, " .5"},
        {-2.5F, "-2.5"},
        {3.14F, " 3.14"},
        {1.0F / 3.0F, " .3333333"},
        {0.0000001F, " .0000001"},
        {0.00000015F, " 1.5E-07"},
    });
}

TEST(FormatNumber, RoundsToSevenDigitsWithCarry) {
    expect_forms({
        {9999999.5F, " 1E+07"}, // the nearest Real is 10,000,000 itself
        {0.01F, " .01"},        // 0.009999999776...: seven nines carry into one place higher
        {1e11F, " 1E+11"},      // 99,999,997,952, a whole number with a carry
        {1e17F, " 1E+17"},      // 99,999,998,430,674,944: beyond sixteen digits
        {1e-8F, " 1E-08"},      // 9.999999939e-9
        {1234567.5F, " 1234568"},
        {1234568.5F, " 1234569"}, // a dropped 5 rounds up, not to even
        {1299999.5F, " 1300000"},
        {2.0F / 3.0F, " .6666667"},
        {123456.7F, " 123456.7"},
    });
}

TEST(FormatNumber, ChoosesBetweenPlainAndExponentForms) {
    // Size alone can force the exponent: -20000000 has one significant digit but eight places.
    // 16777216 rounds at its eighth digit, a 6, to 1.677722.
    expect_forms({
        {1000000.0F, " 1000000"},
        {16777216.0F, " 1.677722E+07"},
        {-20000000.0F, "-2E+07"},
        {0.1234567F, " .1234567"},
        {0.000001F, " .000001"},
        {-0.001F, "-.001"},
        {0.0000001234567F, " 1.234567E-07"},
        {-0.00000015F, "-1.5E-07"},
        {std::numeric_limits<Real>::max(), " 3.402823E+38"},
        {std::numeric_limits<Real>::denorm_min(), " 1.401298E-45"},
    });
}

TEST(FormatNumber, NamesInfinityAndNotANumber) {
    expect_forms({
        {std::numeric_limits<Real>::infinity(), " INF"},
        {-std::numeric_limits<Real>::infinity(), "-INF"},
        {std::numeric_limits<Real>::quiet_NaN(), " NAN"},
    });
}

// Checks one text against the rules of the form and returns the number it reads back as.
double read_back(const std::string& text) {
    EXPECT_GE(text.size(), 2U) << text;
    // The longest form is a sign, eight characters such as 3.402823, and four for the exponent, 13
    // in all.
    EXPECT_LE(text.size(), 13U) << text;
    EXPECT_TRUE(text[0] == ' ' || text[0] == '-') << text;
    EXPECT_NE(text.substr(1, 2), "0.") << text;
    const std::size_t e = text.find('E');
    // Takes what stands between the sign and the "E", or the whole rest if there is none. Trailing
    // zeros are wrong only after a point, since 10 rightly ends in one.
    const std::string digits = text.substr(1, e == std::string::npos ? e : e - 1);
    if (digits.find('.') != std::string::npos) {
        EXPECT_NE(digits.back(), '0') << text;
        EXPECT_NE(digits.back(), '.') << text;
    }
    if (e != std::string::npos) {
        EXPECT_EQ(text.size() - e, 4U) << text; // "E", a sign and two digits
    }
    // strtod skips the leading space of a positive number.
    return std::strtod(text.c_str(), nullptr);
}

TEST(FormatNumber, EveryFiniteRealReadsBackWithinSevenDigits) {
    // A stride through every finite bit pattern, both signs, denormals included.
    for (std::uint64_t bits = 1; bits < 0x7F800000; bits += 9973) {
        for (std::uint32_t sign : {0U, 0x80000000U}) {
            const Real value = std::bit_cast<Real>(static_cast<std::uint32_t>(bits) | sign);
            const std::string text = format_number(value);
            const double back = read_back(text);
            const double exact = value;
            // Rounding to seven digits is off by at most half a unit in the last one. That weighs
            // most just above a power of ten, where 0.0000005 against 1 is 5e-7; the small excess
            // allows for rounding in double.
            EXPECT_LE(std::fabs(back - exact), 5.00001e-7 * std::fabs(exact))
                << "value " << exact << " gave " << text;
            // The checks in read_back do not stop the test, so this ends the sweep at the first
            // bad value instead of reporting thousands.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

} // namespace
