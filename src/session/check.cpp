/*
 * Turns a snapshot of the game into one line of NAME=VALUE words ending in a hash of the screen,
 * reads such a line back, and reports where a recorded and a replayed snapshot differ. check_value
 * and check_text_value write values that survive the trip through format_check_body and
 * parse_check_body, and screen_hash supplies the last word. Fields are compared as text and the
 * screen as a number, so changing how either is produced makes existing recordings mismatch.
 */
#include "session/check.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace klot::session {

namespace {

constexpr std::uint64_t HASH_START = 0x6b6c6f7420736372; // any fixed value will do
constexpr std::uint64_t HASH_FACTOR = 0x9e3779b97f4a7c15;
constexpr std::uint32_t LANE_FACTOR = 0x9e3779b1;
constexpr std::string_view SCREEN_NAME = "screen";
constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

// The pixels are hashed in 64 lanes of 32 bits, eight vectors of eight, lane n taking every
// 64th word from word n: independent lanes keep the multipliers busy, and a vector unit takes
// eight at once. Words are read little-endian, as every machine we build for stores them.
static_assert(std::endian::native == std::endian::little);
using Lanes = std::uint32_t __attribute__((vector_size(32)));
constexpr std::size_t LANES = 8;
constexpr std::size_t LANE_VECTORS = 8;
constexpr std::size_t BLOCK_BYTES = LANE_VECTORS * sizeof(Lanes);
// hash_blocks takes whole 256-byte blocks only; pixels left over after the last one would not
// count towards the hash.
static_assert(platform::Framebuffer::Pixels{}.size() % BLOCK_BYTES == 0);
using LaneSet = std::array<Lanes, LANE_VECTORS>;

#if defined(__x86_64__)
// Builds an AVX2 and a plain version and picks one at load time. The arithmetic is all on
// integers, so both give the same hash.
__attribute__((target_clones("avx2", "default")))
#endif
void hash_blocks(const std::uint8_t* bytes, std::size_t blocks, LaneSet& lanes) {
    LaneSet local = lanes; // held in registers: the pixels might alias lanes for all it knows
    for (std::size_t block = 0; block < blocks; ++block) {
        for (std::size_t i = 0; i < LANE_VECTORS; ++i) {
            Lanes words;
            std::memcpy(&words, bytes + block * BLOCK_BYTES + i * sizeof(Lanes), sizeof(Lanes));
            // The product wraps modulo 2^32 and carries differences only towards the high bits;
            // the shift on the next line brings them back down for the following block.
            const Lanes lane = (local[i] ^ words) * LANE_FACTOR;
            local[i] = lane ^ (lane >> 15);
        }
    }
    lanes = local;
}

// The result depends on the order of the calls, so the same words mixed in another order normally
// give another hash.
std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * HASH_FACTOR;
    return hash ^ (hash >> 32);
}

// Spreads every bit of the hash over all of it, so that nearby screens hash far apart.
std::uint64_t finish_hash(std::uint64_t hash) {
    // Xor-shifts and multiplications by odd numbers can each be undone, so this step never makes
    // two different hashes equal.
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111eb;
    return hash ^ (hash >> 31);
}

// Fills from the right and keeps leading zeros, as read_hex64 takes exactly 16 digits: 42 becomes
// "000000000000002a".
std::string hex64(std::uint64_t value) {
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = HEX_DIGITS[value & 15];
        value >>= 4;
    }
    return text;
}

// Capital digits are refused too, since HEX_DIGITS holds only the small letters.
std::optional<std::uint64_t> read_hex64(std::string_view text) {
    if (text.size() != 16) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const std::size_t digit = HEX_DIGITS.find(c);
        if (digit == std::string_view::npos) {
            return std::nullopt;
        }
        value = (value << 4) | digit;
    }
    return value;
}

// Accepts printable ASCII except the blank and '=', which separate words and names. An empty value
// passes here; parse_check_body has refused it before calling.
bool good_value(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 127 || c == '=') {
            return false;
        }
    }
    return true;
}

} // namespace

std::uint64_t screen_hash(const platform::Framebuffer& screen) {
    const platform::Framebuffer::Pixels& pixels = screen.pixels();
    LaneSet lanes{};
    for (std::size_t i = 0; i < LANE_VECTORS; ++i) {
        for (std::size_t lane = 0; lane < LANES; ++lane) {
            // The shift runs from 0 to 63, the largest that is defined for 64 bits, and the cast
            // keeps the low 32 bits as the lane's start.
            lanes[i][lane] = static_cast<std::uint32_t>(HASH_START >> (i * LANES + lane));
        }
    }
    hash_blocks(pixels.data(), pixels.size() / BLOCK_BYTES, lanes);
    std::uint64_t hash = HASH_START;
    for (const Lanes& vector : lanes) {
        for (std::size_t lane = 0; lane < LANES; ++lane) {
            hash = mix(hash, vector[lane]);
        }
    }
    // The palette counts as well, because the same pixel values look different under other
    // colours. Red 1, green 2, blue 3 is mixed in as 0x010203.
    for (const platform::Rgb6& entry : screen.palette()) {
        hash = mix(hash, (std::uint64_t{entry.red} << 16) | (std::uint64_t{entry.green} << 8) |
                             entry.blue);
    }
    return finish_hash(hash);
}

std::string check_value(float number) {
    if (std::isnan(number)) {
        return "nan";
    }
    if (std::isinf(number)) {
        return number < 0 ? "-inf" : "inf";
    }
    // Negative zero equals zero, so without this test it would be written as "0" and the
    // difference in sign would be lost.
    if (number == 0 && std::signbit(number)) {
        return "-0";
    }
    std::array<char, 48> text{};
    // The limit keeps the cast within the range of long long. 3.0F is written "3"; larger whole
    // numbers take the form below.
    if (std::trunc(number) == number && std::fabs(number) < 1e18F) {
        const auto written =
            std::to_chars(text.data(), text.data() + text.size(), static_cast<long long>(number));
        return {text.data(), written.ptr};
    }
    // Nine significant digits tell any two floats apart: 0.1F is written 0.100000001.
    std::snprintf(text.data(), text.size(), "%.9g", static_cast<double>(number)); // exact
    return text.data();
}

// Hex keeps blanks, '=' and control bytes out of the line: "A=" becomes "413d". The "-" for no
// bytes cannot be mistaken for hex.
std::string check_text_value(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += HEX_DIGITS[byte >> 4];
        text += HEX_DIGITS[byte & 15];
    }
    return text.empty() ? "-" : text; // a value is never empty, so the line stays readable
}

// Names and values go in unchecked, so they must already be in a form that parse_check_body
// accepts. One field score=3 and a screen hash of 42 give "score=3 screen=000000000000002a".
std::string format_check_body(const Check& check) {
    std::string text;
    for (const CheckField& field : check.fields) {
        text += field.name;
        text += '=';
        text += field.value;
        text += ' ';
    }
    text += SCREEN_NAME;
    text += '=';
    text += hex64(check.screen);
    return text;
}

// Returns nothing on success. After an error, check may hold the fields read so far, so the caller
// must not use it.
std::optional<CheckBodyError> parse_check_body(std::string_view text, Check& check) {
    check.fields.clear();
    bool screen_seen = false;
    while (!text.empty()) {
        // With no blank left, the search gives npos and min turns it into the end of the text. A
        // leading blank makes an empty word, which is refused below; trailing blanks are skipped.
        const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(std::min(text.find_first_not_of(" \t", end), text.size()));
        const std::size_t equals = word.find('=');
        // Refuses "=3", "score" and "score=" alike.
        if (equals == 0 || equals == std::string_view::npos || equals + 1 == word.size()) {
            return CheckBodyError{"expected NAME=VALUE, not '" + std::string{word} + "'"};
        }
        const std::string_view name = word.substr(0, equals);
        const std::string_view value = word.substr(equals + 1);
        // Tested before the name, so a second screen word is refused here as well.
        if (screen_seen) {
            return CheckBodyError{"nothing may follow the screen hash"};
        }
        if (!good_value(value)) {
            return CheckBodyError{"bad value for " + std::string{name}};
        }
        if (name == SCREEN_NAME) {
            std::optional<std::uint64_t> hash = read_hex64(value);
            if (!hash) {
                return CheckBodyError{"bad screen hash '" + std::string{value} +
                                      "' (expected 16 hex digits)"};
            }
            check.screen = *hash;
            screen_seen = true;
            continue;
        }
        for (const CheckField& field : check.fields) {
            if (field.name == name) {
                return CheckBodyError{"field " + std::string{name} + " given twice"};
            }
        }
        check.fields.push_back({std::string{name}, std::string{value}});
    }
    if (!screen_seen) {
        return CheckBodyError{"missing screen hash"};
    }
    return std::nullopt;
}

// Walks the recorded fields only, so a field that just the replay has is not reported and older
// recordings still match after a field is added.
CheckDifference compare_checks(const Check& recorded, const Check& replayed) {
    CheckDifference difference;
    for (std::size_t i = 0; i < recorded.fields.size(); ++i) {
        const CheckField& want = recorded.fields[i];
        // Both sides list the fields in the game's order, so the same place nearly always holds it.
        const CheckField* got = i < replayed.fields.size() && replayed.fields[i].name == want.name
                                    ? &replayed.fields[i]
                                    : nullptr;
        // Runs only when the same place held another name, and stops at the first match.
        for (std::size_t j = 0; got == nullptr && j < replayed.fields.size(); ++j) {
            if (replayed.fields[j].name == want.name) {
                got = &replayed.fields[j];
            }
        }
        if (got == nullptr) {
            // The flag tells a field the replay lacks from one whose value differs; describe words
            // the two differently.
            difference.fields.push_back({want.name, "", want.value, true});
        } else if (got->value != want.value) {
            difference.fields.push_back({want.name, got->value, want.value, false});
        }
    }
    difference.screen_differs = recorded.screen != replayed.screen;
    return difference;
}

// Gives an empty text when nothing differs, otherwise for example "score is 4, recorded 3; screen
// differs".
std::string describe(const CheckDifference& difference) {
    std::string text;
    for (const CheckDifference::Field& field : difference.fields) {
        text += text.empty() ? "" : ", ";
        if (field.missing) {
            text += field.name + " is not a field of this build, recorded " + field.recorded;
        } else {
            text += field.name + " is " + field.replayed + ", recorded " + field.recorded;
        }
    }
    if (difference.screen_differs) {
        text += text.empty() ? "screen differs" : "; screen differs";
    }
    return text;
}

} // namespace klot::session
