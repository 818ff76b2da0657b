/*
 * Checks inflate_raw against streams written by zlib and by the project's own two writers. A
 * sample text is made by name, packed in a chosen way and unpacked again under a size limit, and
 * must come back byte for byte. Streams that are damaged, hand-made or too long for the limit must
 * instead give an error and no bytes.
 */
#include "files/inflate.h"

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

namespace klot::files {

// Declared outside the unnamed namespace on purpose: inside it, this would name a different
// function, local to this file and without a body.
std::string deflate_raw_own(std::string_view bytes); // the browser build's deflate_raw

namespace {

// A raw deflate stream of bytes made by zlib at a level and strategy, in one call or in
// pieces flushed between (so that it holds many blocks).
std::vector<std::uint8_t> zlib_deflate(const std::string& bytes, int level, int strategy,
                                       std::size_t piece) {
    // Zeroed, which also leaves the allocator fields null, so zlib uses its own allocation.
    z_stream stream{};
    // Negative window bits ask for a raw stream, without zlib's header and checksum; 15 is the
    // largest window.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    // deflateBound covers a stream written in one call. Each flush adds bytes of its own, so room
    // is added on top.
    std::vector<std::uint8_t> out(deflateBound(&stream, bytes.size()) + bytes.size() / 8 + 64);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // The test for at == 0 lets empty input through once, as even an empty stream needs its final
    // block.
    for (std::size_t at = 0; at < bytes.size() || at == 0; at += piece) {
        // Must stay alive until deflate returns, since next_in points into it.
        const std::string part = bytes.substr(at, piece);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
        stream.avail_in = static_cast<uInt>(part.size());
        const bool last = at + piece >= bytes.size();
        // A full flush ends the block and forgets the earlier text, so later blocks do not copy
        // from before it. The output pointer is left alone, as zlib moves it on itself.
        EXPECT_NE(deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH), Z_STREAM_ERROR);
        if (last) {
            break;
        }
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A name that matches none of the kinds, the empty one included, gives empty text.
std::string sample(const char* kind) {
    const std::string which = kind;
    std::string text;
    if (which == "recording") {
        text = "klot-recording 2\nclock 12:00:00.00\n0 key space\n";
        for (int frame = 1; frame < 3000; frame += 7) {
            // Frames run 1, 8, 15 and so on; 15 divides by 3 and gives "15 ahead a", the two
            // before it give "ahead down".
            text += std::to_string(frame) + (frame % 3 == 0 ? " ahead a\n" : " ahead down\n");
        }
    } else if (which == "random") {
        // A fixed seed gives the same bytes on every run.
        std::mt19937 generator(27);
        for (int i = 0; i < 70000; ++i) { // more than a stored block holds
            text.push_back(static_cast<char>(generator() & 0xff));
        }
    } else if (which == "runs") {
        // A deflate copy spans at most 258 bytes, so runs this long take many copies that overlap
        // their own output.
        text = std::string(100000, 'z') + std::string(300, 'y') + std::string(40000, 'z');
    }
    return text;
}

struct Stream {
    const char* input;
    int level;
    int strategy;
    std::size_t piece;
};

class InflateTest : public ::testing::TestWithParam<Stream> {};

TEST_P(InflateTest, ReadsWhatZlibWrote) {
    const Stream stream = GetParam();
    const std::string bytes = sample(stream.input);
    const auto packed = zlib_deflate(bytes, stream.level, stream.strategy, stream.piece);
    // The limit is exactly the size of the text, so a stream that just fits must be accepted.
    const Inflated inflated = inflate_raw(packed, bytes.size());
    EXPECT_EQ(inflated.error, "");
    EXPECT_TRUE(inflated.bytes == bytes) << inflated.bytes.size() << " bytes of " << bytes.size();
    // One byte fewer than the stream holds is refused, not cut.
    if (!bytes.empty()) {
        EXPECT_NE(inflate_raw(packed, bytes.size() - 1).error, "");
    }
}

// Pieces of 1 << 20 exceed the longest sample, 140300 bytes, and so mean one call. Smaller ones
// split it: random at 5000 gives 14 pieces, runs at 30000 gives 5. The strategies force fixed
// codes, no copies at all, or copies from distance 1.
INSTANTIATE_TEST_SUITE_P(Streams, InflateTest,
                         ::testing::Values(Stream{"", 9, Z_DEFAULT_STRATEGY, 1 << 20},
                                           Stream{"recording", 9, Z_DEFAULT_STRATEGY, 1 << 20},
                                           Stream{"recording", 0, Z_DEFAULT_STRATEGY,
                                                  1 << 20}, // stored blocks
                                           Stream{"recording", 6, Z_FIXED, 1 << 20},
                                           Stream{"recording", 6, Z_HUFFMAN_ONLY, 1 << 20},
                                           Stream{"recording", 6, Z_RLE, 1000},
                                           Stream{"random", 9, Z_DEFAULT_STRATEGY, 5000},
                                           Stream{"random", 0, Z_DEFAULT_STRATEGY, 1 << 20},
                                           Stream{"runs", 1, Z_DEFAULT_STRATEGY, 1 << 20},
                                           Stream{"runs", 9, Z_FIXED, 30000}));

TEST(InflateTest, AStreamThatEitherBuildWroteReadsBack) {
    for (const char* input : {"", "recording", "random", "runs"}) {
        const std::string bytes = sample(input);
        for (const std::string& packed : {deflate_raw(bytes), deflate_raw_own(bytes)}) {
            const std::vector<std::uint8_t> data(packed.begin(), packed.end());
            const Inflated inflated = inflate_raw(data, bytes.size());
            EXPECT_EQ(inflated.error, "") << input;
            EXPECT_TRUE(inflated.bytes == bytes) << input;
        }
    }
    EXPECT_LT(deflate_raw(sample("recording")).size(), sample("recording").size() / 4);
    EXPECT_LT(deflate_raw_own(sample("recording")).size(), sample("recording").size() / 3);
    EXPECT_LT(deflate_raw_own(sample("runs")).size(), 2000U);
    // Random bytes do not shrink, so they should be stored. A stored block holds up to 65535 bytes
    // and costs about 5 more, so 70000 bytes take two blocks and 10 bytes extra.
    EXPECT_LE(deflate_raw_own(sample("random")).size(), sample("random").size() + 10);
}

// The error is a part of the expected message, not the whole of it.
struct Broken {
    const char* name;
    std::vector<std::uint8_t> data;
    const char* error;
};

TEST(InflateTest, ABrokenStreamSaysWhyAndGivesNothing) {
    const auto good = zlib_deflate(sample("recording"), 9, Z_DEFAULT_STRATEGY, 1 << 20);
    auto cut = good;
    cut.resize(good.size() / 2);
    auto trailing = good;
    trailing.push_back(0x42);
    // In stored_cut_short the length 0x0005 and its complement 0xfffa agree, so that check passes
    // and the reader fails later, with two of the five bytes present.
    const std::vector<Broken> cases{
        {"empty", {}, "cut short"},
        {"reserved_block_kind", {0x07}, "a block of a kind that does not exist"},
        {"stored_length_unchecked",
         {0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'},
         "not checked by its complement"},
        {"stored_cut_short", {0x01, 0x05, 0x00, 0xfa, 0xff, 'a', 'b'}, "cut short"},
        // A fixed block whose first code copies from distance 1 with nothing written.
        {"copy_before_start", {0x03, 0x02}, "a copy from before its start"},
        {"half_a_stream", cut, "cut short"},
        {"bytes_after_the_end", trailing, "data after its end"},
        {"more_than_the_limit", good, "more than 100 bytes"},
        // Dynamic: all 19 code-length codes of length 1, far more than one bit holds.
        {"over_full_code",
         {0x05, 0xe0, 0xff, 0x24, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24},
         "over-full"},
        // Dynamic: a distance code of lengths that leave bit patterns unused.
        {"incomplete_code",
         {0x5d, 0x95, 0xcb, 0x6e, 0x1b, 0x31, 0x0c, 0x45, 0xf7, 0xfa, 0x8a, 0x01,
          0xba, 0x0c, 0x52, 0x90, 0x14, 0x29, 0x51, 0xd9, 0xe5, 0x53, 0x0c, 0x67,
          0xda, 0x04, 0x0e, 0xe2, 0x20, 0x4e, 0xd1, 0xc7, 0xd7, 0x97, 0xe3, 0x07,
          0x49, 0x65, 0xc5, 0xd7, 0x60, 0x3d, 0xed, 0x77, 0xef, 0x6b, 0xf9, 0x0f},
         "incomplete"},
    };
    for (const Broken& broken : cases) {
        // One case needs a tight limit; the others get ample room, so that the limit cannot hide
        // the error they are about.
        const std::size_t limit = std::string{broken.name} == "more_than_the_limit" ? 100 : 1 << 20;
        const Inflated inflated = inflate_raw(broken.data, limit);
        EXPECT_NE(inflated.error.find(broken.error), std::string::npos)
            << broken.name << ": " << inflated.error;
        // Holds even where much was unpacked before the fault, as in half_a_stream: a caller gets
        // the whole text or none.
        EXPECT_TRUE(inflated.bytes.empty()) << broken.name;
    }
}

} // namespace
} // namespace klot::files
