// Raw deflate of our own, for a build without a compression library: repeats found in a hash
// of three-byte prefixes and written with the format's fixed codes, in one block; or stored
// blocks when that comes out no smaller (bytes that do not repeat).
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "files/deflate_codes.h"
#include "files/inflate.h"

namespace klot::files {

namespace {

using namespace deflate;

constexpr std::size_t WINDOW = 32768;
// The shortest repeat the format can express and the number of bytes prefix_hash reads, so no
// search starts with fewer bytes left.
constexpr std::size_t MIN_MATCH = 3;
constexpr std::size_t MAX_MATCH = 258;
constexpr int CHAIN_LOOKS = 64; // earlier places tried for each repeat
constexpr int HASH_BITS = 14;

// Bits least significant first; a prefix code's bits go most significant first.
class BitWriter {
  public:
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            bit((value >> i) & 1U);
        }
    }
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bit((value >> i) & 1U);
        }
    }
    std::string finish() { return std::move(out_); }

  private:
    void bit(std::uint32_t value) {
        // used_ counts the bits taken in the last byte; at 0 a new zero byte is opened first, so
        // bits left over at the end stay zero.
        if (used_ == 0) {
            out_.push_back('\0');
        }
        out_.back() = static_cast<char>(static_cast<std::uint8_t>(out_.back()) | (value << used_));
        used_ = (used_ + 1) % 8;
    }
    std::string out_;
    int used_ = 0;
};

// A literal or length symbol in the fixed code.
void fixed_symbol(BitWriter& out, unsigned symbol) {
    // The letter A (65) becomes 0x71 in 8 bits, and the end-of-block symbol 256 becomes seven zero
    // bits.
    if (symbol < 144) {
        out.code(0x30 + symbol, 8);
    } else if (symbol < 256) {
        out.code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
        out.code(symbol - 256, 7);
    } else {
        out.code(0xc0 + symbol - 280, 8);
    }
}

// The last table entry whose base is not above value.
template <std::size_t N>
std::size_t code_of(const std::array<std::uint16_t, N>& bases, std::size_t value) {
    // The bases ascend, so the entry before the first larger one covers value, which must not be
    // below the first base. Length 12 lies between 11 (entry 8) and 13, so repeat writes symbol
    // 265 and one extra bit of value 1.
    return static_cast<std::size_t>(std::upper_bound(bases.begin(), bases.end(), value) -
                                    bases.begin()) -
           1;
}

void repeat(BitWriter& out, std::size_t length, std::size_t distance) {
    const std::size_t length_code = code_of(LENGTH_BASE, length);
    fixed_symbol(out, static_cast<unsigned>(END_OF_BLOCK + 1 + length_code));
    out.bits(static_cast<std::uint32_t>(length - LENGTH_BASE[length_code]),
             LENGTH_EXTRA[length_code]);
    const std::size_t distance_code = code_of(DISTANCE_BASE, distance);
    out.code(static_cast<std::uint32_t>(distance_code), 5);
    out.bits(static_cast<std::uint32_t>(distance - DISTANCE_BASE[distance_code]),
             DISTANCE_EXTRA[distance_code]);
}

// Needs three bytes from at on. The product wraps at 32 bits and its top HASH_BITS bits index
// head; different prefixes can share a value, so fixed_block still compares the bytes from the
// first one.
std::size_t prefix_hash(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i]));
    };
    return ((byte(0) << 16 | byte(1) << 8 | byte(2)) * 2654435761U) >> (32 - HASH_BITS);
}

std::string fixed_block(std::string_view bytes) {
    BitWriter out;
    out.bits(1, 1); // the last block
    out.bits(1, 2); // of fixed codes
    // head holds the latest position filed under each hash, and previous links a position to the
    // one filed before it, with -1 ending the chain. Positions fall along a chain, so the search
    // runs from the nearest place to the farthest.
    std::vector<std::int64_t> head(std::size_t{1} << HASH_BITS, -1);
    std::vector<std::int64_t> previous(bytes.size(), -1);
    auto remember = [&](std::size_t at) {
        if (at + MIN_MATCH <= bytes.size()) {
            std::int64_t& first = head[prefix_hash(bytes, at)];
            previous[at] = first;
            first = static_cast<std::int64_t>(at);
        }
    };
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t best_length = 0;
        std::size_t best_distance = 0;
        if (at + MIN_MATCH <= bytes.size()) {
            std::int64_t candidate = head[prefix_hash(bytes, at)];
            const std::size_t most = std::min(MAX_MATCH, bytes.size() - at);
            for (int looks = 0; candidate >= 0 && looks < CHAIN_LOOKS; ++looks) {
                const auto from = static_cast<std::size_t>(candidate);
                // Whatever follows in the chain is farther away still, so the search can stop.
                if (at - from > WINDOW) {
                    break;
                }
                std::size_t length = 0;
                // The earlier copy may run into the bytes being matched, which the format allows:
                // in "aaaaaa" position 1 matches position 0 with length 5 at distance 1.
                while (length < most && bytes[from + length] == bytes[at + length]) {
                    ++length;
                }
                // Only a longer match wins, so among equal lengths the nearest is kept, whose
                // distance never needs more extra bits.
                if (length > best_length) {
                    best_length = length;
                    best_distance = at - from;
                }
                candidate = previous[from];
            }
        }
        if (best_length >= MIN_MATCH) {
            repeat(out, best_length, best_distance);
            // Positions inside the repeat are filed too, so later repeats can start there. Filing
            // comes after the search, or a position would find itself at distance 0.
            for (std::size_t i = 0; i < best_length; ++i) {
                remember(at + i);
            }
            at += best_length;
        } else {
            fixed_symbol(out, static_cast<std::uint8_t>(bytes[at]));
            remember(at);
            ++at;
        }
    }
    fixed_symbol(out, END_OF_BLOCK);
    return out.finish();
}

std::string stored_blocks(std::string_view bytes) {
    constexpr std::size_t MOST = 0xffff;
    std::string out;
    std::size_t at = 0;
    // The body runs once even for empty input, which still needs a last block. 70000 bytes become
    // blocks of 65535 and 4465, each behind five header bytes.
    do {
        const std::size_t length = std::min(MOST, bytes.size() - at);
        const bool last = at + length == bytes.size();
        out.push_back(last ? '\x01' : '\x00'); // the last-block bit, and block kind 0
        out.push_back(static_cast<char>(length & 0xff));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(~length & 0xff));
        out.push_back(static_cast<char>((~length >> 8) & 0xff));
        out.append(bytes.substr(at, length));
        at += length;
    } while (at < bytes.size());
    return out;
}

} // namespace

// Defined in deflate_stored.cpp and deflate_zlib.cpp as well, so a build links just one of them.
// Empty input takes 2 bytes in fixed codes against 5 stored; a tie goes to the stored form.
std::string deflate_raw(std::string_view bytes) {
    std::string fixed = fixed_block(bytes);
    std::string stored = stored_blocks(bytes);
    return fixed.size() < stored.size() ? fixed : stored;
}

} // namespace klot::files
