#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "services/run_time_error.h"

namespace klot::fuzz {

// Reads little-endian values off the fuzzer's bytes; zeros once they run out.
class FuzzInput {
  public:
    explicit FuzzInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool empty() const { return position_ >= bytes_.size(); }
    std::uint8_t byte() { return position_ < bytes_.size() ? bytes_[position_++] : 0; }
    std::int16_t int16() {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(byte() | byte() << 8));
    }
    std::uint32_t uint32() {
        std::uint32_t low = static_cast<std::uint16_t>(int16());
        std::uint32_t high = static_cast<std::uint16_t>(int16());
        return low | high << 16;
    }
    // Mostly screen-sized values, sometimes any bit pattern: both kinds find faults.
    float real() {
        std::uint8_t kind = byte();
        if (kind < 200) {
            return static_cast<float>(int16()) / static_cast<float>(1 + (kind & 3));
        }
        return std::bit_cast<float>(uint32());
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

} // namespace klot::fuzz
