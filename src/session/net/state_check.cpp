#include "session/net/state_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace klot::session::net {

namespace {

constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ULL;
constexpr std::uint64_t FNV_PRIME = 1099511628211ULL;

std::uint64_t mix(std::uint64_t hash, std::uint8_t byte) {
    return (hash ^ byte) * FNV_PRIME;
}

std::string number_text(float value) {
    std::array<char, 64> digits{};
    auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return {digits.data(), result.ptr};
}

bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

} // namespace

bool operator==(const StateCheck& a, const StateCheck& b) {
    return a.frame == b.frame && a.screen_hash == b.screen_hash &&
           std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), b.fields.end(),
                      same_bits);
}

std::uint64_t hash_screen(const platform::Framebuffer& screen) {
    // Eight colour numbers at a time: a frame's check must cost little beside the frame.
    const platform::Framebuffer::Pixels& pixels = screen.pixels();
    static_assert(sizeof(pixels) % sizeof(std::uint64_t) == 0);
    std::uint64_t hash = FNV_OFFSET;
    for (std::size_t at = 0; at < pixels.size(); at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, pixels.data() + at, sizeof word);
        hash = (hash ^ word) * FNV_PRIME;
    }
    for (const platform::Rgb6& entry : screen.palette()) {
        hash = mix(mix(mix(hash, entry.red), entry.green), entry.blue);
    }
    return hash;
}

std::string describe_difference(const StateCheck& here, const StateCheck& there,
                                const std::vector<std::string>& names) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += text.empty() ? "" : "; ";
        text += part;
    };
    for (std::size_t i = 0; i < here.fields.size() && i < there.fields.size(); ++i) {
        if (!same_bits(here.fields[i], there.fields[i])) {
            const std::string name = i < names.size() ? names[i] : "field " + std::to_string(i);
            add(name + " " + number_text(here.fields[i]) + " here, " +
                number_text(there.fields[i]) + " there");
        }
    }
    if (here.fields.size() != there.fields.size()) {
        add(std::to_string(here.fields.size()) + " fields here, " +
            std::to_string(there.fields.size()) + " there");
    }
    if (here.screen_hash != there.screen_hash) {
        add("the screen");
    }
    return text;
}

} // namespace klot::session::net
