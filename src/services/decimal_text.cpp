#include "services/decimal_text.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace klot::services {

namespace {

// The most significant digits a float ever needs to read back to itself.
constexpr int FLOAT_MAX_DIGITS = 9;

// A decimal of a given digit count: significand * 10^(exponent - digits + 1).
struct Decimal {
    std::uint64_t significand;
    int exponent; // of the first digit
    int digits;
};

std::uint64_t power_of_ten(int count) {
    std::uint64_t power = 1;
    for (int i = 0; i < count; ++i) {
        power *= 10;
    }
    return power;
}

Decimal nearest_decimal(double magnitude, int digits) {
    const std::string text = scientific_text(magnitude, digits - 1);
    Decimal decimal{0, 0, digits};
    std::size_t at = 0;
    for (; text[at] != 'e'; ++at) {
        if (text[at] >= '0' && text[at] <= '9') {
            decimal.significand =
                decimal.significand * 10 + static_cast<std::uint64_t>(text[at] - '0');
        }
    }
    decimal.exponent = std::atoi(text.c_str() + at + 1);
    return decimal;
}

std::string scientific_of(const Decimal& decimal) {
    return std::to_string(decimal.significand) + "e" +
           std::to_string(decimal.exponent - decimal.digits + 1);
}

bool reads_back(const Decimal& decimal, float value) {
    return std::strtof(scientific_of(decimal).c_str(), nullptr) == value;
}

// The shortest decimal that reads back to value, the nearest of them where several do. The
// correctly rounded one comes first; next to a power of two the float's interval is lopsided
// and the nearest decimal can fall just outside it, when the neighbour on the other side of
// the value may still be inside.
Decimal shortest_decimal(float value) {
    for (int digits = 1; digits < FLOAT_MAX_DIGITS; ++digits) {
        const Decimal nearest = nearest_decimal(static_cast<double>(value), digits);
        if (reads_back(nearest, value)) {
            return nearest;
        }
        const std::uint64_t low = power_of_ten(digits - 1);
        const std::uint64_t high = power_of_ten(digits);
        for (const std::uint64_t significand : {nearest.significand - 1, nearest.significand + 1}) {
            const Decimal neighbour{significand, nearest.exponent, digits};
            // Past the ends of the digit count lie shorter decimals, tried already.
            if (significand >= low && significand < high && reads_back(neighbour, value)) {
                return neighbour;
            }
        }
    }
    return nearest_decimal(static_cast<double>(value), FLOAT_MAX_DIGITS);
}

std::string fixed_of(Decimal decimal) {
    while (decimal.digits > 1 && decimal.significand % 10 == 0) {
        decimal.significand /= 10;
        --decimal.digits;
    }
    const std::string digits = std::to_string(decimal.significand);
    const int before_point = decimal.exponent + 1;
    if (before_point <= 0) {
        return "0." + std::string(static_cast<std::size_t>(-before_point), '0') + digits;
    }
    const auto whole = static_cast<std::size_t>(before_point);
    if (whole >= digits.size()) {
        return digits + std::string(whole - digits.size(), '0');
    }
    return digits.substr(0, whole) + "." + digits.substr(whole);
}

} // namespace

std::string scientific_text(double value, int digits) {
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.*e", digits, value);
    return {text.data(), static_cast<std::size_t>(length)};
}

std::string shortest_fixed_text(float value) {
    const std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0) {
        return sign + "0";
    }
    const Decimal shortest = shortest_decimal(std::fabs(value));
    if (shortest.exponent >= shortest.digits - 1) {
        // A whole number written with zeros after its digits is as long as its exact value,
        // which is then the nearer text: every float this large is a whole number.
        std::array<char, 64> exact{};
        const int length = std::snprintf(exact.data(), exact.size(), "%.0f",
                                         static_cast<double>(std::fabs(value)));
        return sign + std::string{exact.data(), static_cast<std::size_t>(length)};
    }
    return sign + fixed_of(shortest);
}

} // namespace klot::services
