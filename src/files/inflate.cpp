/*
 * Decodes a raw deflate stream into a string of at most limit bytes. Inflater reads block after
 * block through Bits; each compressed block first gets two Code tables, one for literals and
 * lengths and one for distances, and codes() then decodes symbols until the end-of-block one. All
 * blocks append to the same out_, so a copy may reach back into earlier blocks. The first error is
 * kept in error_, ends the loop in run() and makes the result empty, so callers never get partial
 * output.
 */
#include "files/inflate.h"
#include "files/deflate_codes.h"

#include <algorithm>
#include <array>
#include <optional>

namespace klot::files {

namespace {

using namespace deflate;

constexpr int MAX_CODE_BITS = 15;
constexpr int LITERAL_CODES = 288;

// The order in which a dynamic block gives the lengths of its code-length code.
constexpr std::array<std::uint8_t, 19> LENGTH_CODE_ORDER{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                         11, 4,  12, 3, 13, 2, 14, 1, 15};

// The stream's bits, least significant first; reading past the end is an error, kept.
class Bits {
  public:
    explicit Bits(std::span<const std::uint8_t> data) : data_(data) {}

    // The first bit read becomes the lowest of the value: from a byte ending in binary 110,
    // take(3) reads 0, 1, 1 and gives 6. A count of 0 gives 0 even at the end of the data, which
    // codes without extra bits rely on. Once the data has run out, every later take of one bit or
    // more fails too.
    std::optional<unsigned> take(int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_ >= data_.size()) {
                return std::nullopt;
            }
            value |= ((data_[at_] >> bit_) & 1U) << i;
            if (++bit_ == 8) {
                bit_ = 0;
                ++at_;
            }
        }
        return value;
    }
    void to_byte() {
        if (bit_ != 0) {
            bit_ = 0;
            ++at_;
        }
    }
    // Ignores bit_, so it may be called only on a byte boundary, after to_byte().
    std::optional<std::uint8_t> byte() {
        if (at_ >= data_.size()) {
            return std::nullopt;
        }
        return data_[at_++];
    }
    // Bytes after the one being read, and the unread bits of it, which must be zero padding.
    bool only_padding_left() const {
        return at_ + (bit_ == 0 ? 0 : 1) >= data_.size() &&
               (bit_ == 0 || (data_[at_] >> bit_) == 0);
    }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
    int bit_ = 0;
};

// A canonical prefix code: how many codes each length has, and the symbols in code order.
struct Code {
    std::array<std::uint16_t, MAX_CODE_BITS + 1> count{};
    std::array<std::uint16_t, LITERAL_CODES> symbol{};
};

// Whether a code whose lengths leave some bit patterns unused may stand: in a stream only a
// lone code of one bit may, and never the code that codes the lengths.
enum class Gaps { refused, one_code_of_one_bit, allowed };

// False when the lengths ask for more codes than there are (an over-full code), or leave
// patterns unused where the gaps allow none (an incomplete code); no codes at all is a code.
bool build_code(std::span<const std::uint8_t> lengths, Code& code, Gaps gaps) {
    code.count.fill(0);
    for (const std::uint8_t length : lengths) {
        ++code.count[length];
    }
    code.count[0] = 0;
    // The number of bit patterns still free at the current length: each step doubles it and takes
    // away the codes of that length. Lengths 1, 2, 3, 3 give 1, 1, 0, a complete code. Three codes
    // of length 1 give -1, which is over-full. A value above 0 at the end means that patterns are
    // left over.
    int room = 1;
    int longest = 0;
    for (int length = 1; length <= MAX_CODE_BITS; ++length) {
        room = room * 2 - code.count[static_cast<std::size_t>(length)];
        if (room < 0) {
            return false;
        }
        longest = code.count[static_cast<std::size_t>(length)] != 0 ? length : longest;
    }
    if (gaps != Gaps::allowed && longest != 0 && room > 0 &&
        (gaps == Gaps::refused || longest != 1)) {
        return false;
    }
    // Where the symbols of each length begin in code.symbol. For symbols 0 to 3 with lengths 2, 1,
    // 3, 3, the starts for lengths 1, 2 and 3 are 0, 1 and 2, and the table becomes 1, 0, 2, 3.
    // Going through the symbols in rising order keeps equal lengths sorted by symbol, as decode()
    // expects.
    std::array<std::uint16_t, MAX_CODE_BITS + 2> first{};
    for (std::size_t length = 1; length <= MAX_CODE_BITS; ++length) {
        first[length + 1] = static_cast<std::uint16_t>(first[length] + code.count[length]);
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] != 0) {
            code.symbol[first[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
        }
    }
    return true;
}

// Decodes a single stream and is used once: run() consumes the bits and moves the output away.
class Inflater {
  public:
    Inflater(std::span<const std::uint8_t> data, std::size_t limit) : bits_(data), limit_(limit) {}

    Inflated run() {
        bool last = false;
        while (!last && error_.empty()) {
            // The lowest bit marks the last block and the two above it give the kind. A header of
            // 3 is therefore the last block, with fixed codes. The block methods return nothing;
            // the loop condition notices their failure through error_.
            const auto header = bits_.take(3);
            if (!header) {
                return fail("cut short");
            }
            last = (*header & 1U) != 0;
            switch (*header >> 1) {
            case 0:
                stored_block();
                break;
            case 1:
                fixed_block();
                break;
            case 2:
                dynamic_block();
                break;
            default:
                fail("a block of a kind that does not exist");
            }
        }
        if (error_.empty() && !bits_.only_padding_left()) {
            fail("data after its end");
        }
        return {error_.empty() ? std::move(out_) : std::string{}, error_};
    }

  private:
    // Keeps only the first reason, so a caller further up may report a more general one without
    // hiding it.
    Inflated fail(const std::string& why) {
        if (error_.empty()) {
            error_ = why;
        }
        return {{}, error_};
    }
    // Every output byte passes through here, which is what enforces the limit. Exactly limit bytes
    // are accepted; the error comes with the next one.
    bool put(char byte) {
        if (out_.size() >= limit_) {
            fail("more than " + std::to_string(limit_) + " bytes");
            return false;
        }
        out_.push_back(byte);
        return true;
    }

    void stored_block() {
        // The length fields start on a byte boundary, so the bits left over after the header are
        // skipped.
        bits_.to_byte();
        std::array<unsigned, 4> sizes{};
        for (unsigned& part : sizes) {
            const auto byte = bits_.byte();
            if (!byte) {
                fail("cut short");
                return;
            }
            part = *byte;
        }
        // Both fields have their low byte first. The bytes 05 00 FA FF give length 5 and
        // complement 0xFFFA, whose exclusive or is 0xFFFF.
        const unsigned length = sizes[0] | (sizes[1] << 8);
        if ((length ^ (sizes[2] | (sizes[3] << 8))) != 0xffffU) {
            fail("a stored block whose length is not checked by its complement");
            return;
        }
        for (unsigned i = 0; i < length; ++i) {
            const auto byte = bits_.byte();
            if (!byte) {
                fail("cut short");
                return;
            }
            if (!put(static_cast<char>(*byte))) {
                return;
            }
        }
    }

    void fixed_block() {
        std::array<std::uint8_t, LITERAL_CODES + DISTANCE_CODES> lengths{};
        for (std::size_t symbol = 0; symbol < LITERAL_CODES; ++symbol) {
            // There are 24 codes of 7 bits, 152 of 8 and 112 of 9, which together use every
            // pattern.
            lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
        }
        std::fill(lengths.begin() + LITERAL_CODES, lengths.end(), 5);
        Code literals;
        Code distances;
        // The fixed distance code leaves two patterns unused, which no stream sends.
        build_code(std::span{lengths}.first(LITERAL_CODES), literals, Gaps::allowed);
        build_code(std::span{lengths}.subspan(LITERAL_CODES), distances, Gaps::allowed);
        codes(literals, distances);
    }

    void dynamic_block() {
        const auto literal_count = bits_.take(5);
        const auto distance_count = bits_.take(5);
        const auto length_code_count = bits_.take(4);
        // Checking the last count is enough: if an earlier take ran out of data, this one did as
        // well.
        if (!length_code_count) {
            fail("cut short");
            return;
        }
        const unsigned literal_total = *literal_count + 257;
        const unsigned total = literal_total + *distance_count + 1;
        // The five-bit fields could ask for up to 288 and 32 codes. Refusing the excess here also
        // keeps total within the lengths array below.
        if (literal_total > 286 || *distance_count + 1 > DISTANCE_CODES) {
            fail("a block with more codes than there are");
            return;
        }
        std::array<std::uint8_t, 19> length_lengths{};
        // Between 4 and 19 lengths are sent, and those not sent stay 0, meaning that the symbol
        // has no code.
        for (unsigned i = 0; i < *length_code_count + 4; ++i) {
            const auto length = bits_.take(3);
            if (!length) {
                fail("cut short");
                return;
            }
            length_lengths[LENGTH_CODE_ORDER[i]] = static_cast<std::uint8_t>(*length);
        }
        Code length_code;
        if (!build_code(length_lengths, length_code, Gaps::refused)) {
            fail("an over-full or incomplete code");
            return;
        }
        std::array<std::uint8_t, 286 + DISTANCE_CODES> lengths{};
        // Both codes' lengths are read as one sequence, because a repeat may begin in the literal
        // lengths and run on into the distance lengths.
        if (!code_lengths(length_code, std::span{lengths}.first(total))) {
            return;
        }
        if (lengths[END_OF_BLOCK] == 0) {
            fail("a block that cannot end");
            return;
        }
        Code literals;
        Code distances;
        if (!build_code(std::span{lengths}.first(literal_total), literals,
                        Gaps::one_code_of_one_bit) ||
            !build_code(std::span{lengths}.subspan(literal_total, total - literal_total), distances,
                        Gaps::one_code_of_one_bit)) {
            fail("an over-full or incomplete code");
            return;
        }
        codes(literals, distances);
    }

    // The lengths of a dynamic block's two codes, run-length coded.
    bool code_lengths(const Code& length_code, std::span<std::uint8_t> lengths) {
        std::size_t at = 0;
        while (at < lengths.size()) {
            const auto symbol = decode(length_code);
            if (!symbol) {
                return false;
            }
            if (*symbol < 16) {
                lengths[at++] = static_cast<std::uint8_t>(*symbol);
                continue;
            }
            if (*symbol == 16 && at == 0) {
                fail("a repeat with nothing before it");
                return false;
            }
            // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18
            // gives 11 to 138. For example, 18 followed by extra bits of value 5 writes 16 zeros.
            const std::uint8_t repeated = *symbol == 16 ? lengths[at - 1] : 0;
            const int extra = *symbol == 16 ? 2 : *symbol == 17 ? 3 : 7;
            const unsigned least = *symbol == 16 ? 3 : *symbol == 17 ? 3 : 11;
            const auto more = bits_.take(extra);
            if (!more) {
                fail("cut short");
                return false;
            }
            const std::size_t count = least + *more;
            if (at + count > lengths.size()) {
                fail("a repeat past the code's lengths");
                return false;
            }
            std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(at), count, repeated);
            at += count;
        }
        return true;
    }

    // Reads a code bit by bit, highest bit first. At each length, first is the lowest code of that
    // length and index its place in code.symbol. With the lengths 2, 1, 3, 3 for symbols 0 to 3,
    // the bits 1, 1, 0 pass length 1 (value 1, first 0) and length 2 (value 3, first 2), then
    // match at length 3 with value 6, first 6 and index 2, which is symbol 2. A pattern that
    // belongs to no code runs through all 15 lengths and fails.
    std::optional<unsigned> decode(const Code& code) {
        int value = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= MAX_CODE_BITS; ++length) {
            const auto bit = bits_.take(1);
            if (!bit) {
                fail("cut short");
                return std::nullopt;
            }
            value |= static_cast<int>(*bit);
            const int count = code.count[static_cast<std::size_t>(length)];
            if (value - first < count) {
                return code.symbol[static_cast<std::size_t>(index + value - first)];
            }
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        fail("a code that is not in its table");
        return std::nullopt;
    }

    void codes(const Code& literals, const Code& distances) {
        for (;;) {
            const auto symbol = decode(literals);
            if (!symbol) {
                return;
            }
            if (*symbol < END_OF_BLOCK) {
                if (!put(static_cast<char>(*symbol))) {
                    return;
                }
                continue;
            }
            if (*symbol == END_OF_BLOCK) {
                return;
            }
            // The symbol just after the end-of-block one is the first length code, so it becomes
            // index 0.
            if (!copy(*symbol - END_OF_BLOCK - 1, distances)) {
                return;
            }
        }
    }

    // A length code's copy of bytes already written.
    bool copy(unsigned length_index, const Code& distances) {
        if (length_index >= LENGTH_BASE.size()) {
            fail("a length code that does not exist");
            return false;
        }
        // The stream's order is fixed: extra length bits, distance code, extra distance bits. The
        // distance code is not read when the extra length bits are missing.
        const auto length_more = bits_.take(LENGTH_EXTRA[length_index]);
        const auto distance_index = length_more ? decode(distances) : std::nullopt;
        if (!distance_index) {
            fail("cut short"); // unless the distance's code was broken, said already
            return false;
        }
        if (*distance_index >= DISTANCE_CODES) {
            fail("a distance code that does not exist");
            return false;
        }
        const auto distance_more = bits_.take(DISTANCE_EXTRA[*distance_index]);
        if (!distance_more) {
            fail("cut short");
            return false;
        }
        const std::size_t length = LENGTH_BASE[length_index] + *length_more;
        const std::size_t distance = DISTANCE_BASE[*distance_index] + *distance_more;
        // Must be checked before the loop, where out_.size() - distance would otherwise wrap below
        // zero.
        if (distance > out_.size()) {
            fail("a copy from before its start");
            return false;
        }
        // The copy may overlap its own output, so it goes byte by byte, and the source moves along
        // as out_ grows. With "ab" written, distance 2 and length 5 append "ababa".
        for (std::size_t i = 0; i < length; ++i) {
            if (!put(out_[out_.size() - distance])) {
                return false;
            }
        }
        return true;
    }

    Bits bits_;
    std::size_t limit_;
    std::string out_;
    std::string error_;
};

} // namespace

Inflated inflate_raw(std::span<const std::uint8_t> data, std::size_t limit) {
    return Inflater(data, limit).run();
}

} // namespace klot::files
