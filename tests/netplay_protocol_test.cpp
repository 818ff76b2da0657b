/*
 * Checks the byte form of the network messages without opening a link. The samples go through
 * encode and decode and must come back equal, and must be refused when cut or lengthened. Other
 * tests overwrite single fields of valid messages, or write the bytes by hand, and compare the
 * exact reason. decode gives either a Message or a DecodeError, so each result is first checked
 * for its kind and then read. The last test covers the text that tells two differing state checks
 * apart.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "session/net/protocol.h"

namespace klot::session::net {
namespace {

// Feeds both the round trip and the cutting test, so a message kind left out here gets neither.
// The values lean to the ends of their ranges: empty texts, absent optionals, no inputs, the
// largest 64-bit count.
std::vector<Message> samples() {
    // Fields are text and must return character for character: read as numbers, "-0" and "0048"
    // would come back changed.
    const StateCheck check{
        1234, {"320", "-0", "1.00000002e+30", "0048", ""}, 0x0123456789abcdefULL};
    FrameInput input{1240, true, {}, 0xfedcba9876543210ULL};
    input.keys.push_back(platform::KeyPress{platform::Key{'a', 30}});
    input.keys.push_back(platform::KeyPress{}); // a Shift: no queue entry
    input.keys.push_back(platform::KeyPress{platform::Key{224, 72}});
    return {
        Hello{PROTOCOL_VERSION, "1.0.0", "K7QF2M", 6, 10000},
        Hello{PROTOCOL_VERSION, "", "", 0, std::nullopt},
        Hello{PROTOCOL_VERSION, "1.0.0", "K7QF2M", 0, 3, MAX_ROLLBACK_FRAMES},
        Refuse{RefuseReason::other_version, "0.3"},
        Ping{7},
        Pong{0xffffffffU},
        Start{{23, 59, 59, 99}, 10000, MAX_DELAY_FRAMES, RECORDING_FORMAT, std::nullopt},
        Start{{0, 0, 0, 0}, 1, 1, RECORDING_FORMAT, 0},
        Start{{0, 0, 0, 0}, 100, 0, RECORDING_FORMAT, std::nullopt, MAX_ROLLBACK_FRAMES},
        Inputs{1238, {input, FrameInput{1241, false, {}, std::nullopt}}},
        Inputs{0, {FrameInput{0, false, {}, std::nullopt}}},
        Inputs{0xffffffffffffffffULL, {}},
        check,
        PauseBid{3, 9, BidKind::key, platform::KeyPress{platform::Key{' ', 57}}},
        PauseBid{0, 0, BidKind::exhausted, {}},
    };
}

TEST(NetplayProtocolTest, EveryMessageReadsBackAsItWasWritten) {
    for (const Message& message : samples()) {
        const std::vector<std::uint8_t> bytes = encode(message);
        EXPECT_LE(bytes.size(), MAX_MESSAGE_BYTES);
        auto decoded = decode(bytes);
        // The text after << is evaluated when the assertion fails, so reading a DecodeError there
        // does not throw on success.
        ASSERT_TRUE(std::holds_alternative<Message>(decoded))
            << message.index() << ": " << std::get<DecodeError>(decoded).reason;
        EXPECT_EQ(std::get<Message>(decoded), message) << message.index();
    }
}

TEST(NetplayProtocolTest, AMessageCutShortOrWithBytesOverIsRefused) {
    for (const Message& message : samples()) {
        const std::vector<std::uint8_t> bytes = encode(message);
        // Tries each shorter length from 0 up: no beginning of a message may pass for a whole one,
        // which rules out optional fields at the end that are simply left off.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            auto decoded = decode(std::span(bytes).first(size));
            ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded))
                << message.index() << " cut to " << size;
        }
        std::vector<std::uint8_t> longer = bytes;
        longer.push_back(0);
        auto decoded = decode(longer);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded)) << message.index();
        EXPECT_EQ(std::get<DecodeError>(decoded).reason, "1 bytes too long");
    }
}

TEST(NetplayProtocolTest, FieldsOutOfRangeAreRefusedWithWhatIsWrong) {
    const std::vector<std::uint8_t> frame =
        encode(Inputs{0, {FrameInput{0, false, {}, std::nullopt}}});
    // Type at 0, the clock's four bytes at 1 to 4, speed in two bytes at 5, delay at 7; the cases
    // below count on these places.
    const std::vector<std::uint8_t> start =
        encode(Start{{1, 2, 3, 4}, 100, 2, RECORDING_FORMAT, std::nullopt});
    // Delay 0 is valid here because rollback, at byte 19, is 1. Setting that byte to 0 makes the
    // same delay out of range.
    const std::vector<std::uint8_t> guessing =
        encode(Start{{1, 2, 3, 4}, 100, 0, RECORDING_FORMAT, std::nullopt, 1});
    const std::vector<std::uint8_t> bid = encode(PauseBid{0, 0, BidKind::none, {}});
    const std::vector<std::uint8_t> no_inputs = encode(Inputs{0, {}});
    // Seven bits go in a byte, so nine hold 63 and the tenth holds the last one. Its greatest
    // value is 1; the 2 put there would be a 65th bit.
    const std::vector<std::uint8_t> most_taken = encode(Inputs{UINT64_MAX, {}}); // ten bytes
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t at;
        std::vector<std::uint8_t> put; // written over the bytes from at
        const char* reason;
    };
    // The key count sits above two low bits: 17 << 2 is 68 and reads as 17. In the case written
    // too long, 0x80 and the 0 after it spell zero in two bytes where one would do.
    const std::vector<Case> cases{
        {"unknown type", frame, 0, {99}, "a message of unknown type 99"},
        {"type 0", frame, 0, {0}, "a message of unknown type 0"},

        {"too many keys", frame, 4, {17 << 2}, "key count 17 is over 16"},
        {"a number written too long", frame, 1, {0x80}, "frames taken is written too long"},
        {"a number over 64 bits", most_taken, 10, {0x02}, "frames taken is over 64 bits"},
        {"no inputs from frame 82",
         no_inputs,
         2,
         {82},
         "a message of no inputs names a first frame"},
        {"hour 24", start, 1, {24}, "hours 24 is out of range"},
        {"delay 0", start, 7, {0}, "delay 0 is out of range"},
        {"delay 61", start, 7, {61}, "delay 61 is out of range"},
        {"rollback 16", guessing, 19, {16}, "rollback 16 is out of range"},
        {"delay 0 without rollback", guessing, 19, {0}, "delay 0 is out of range"},
        {"speed 0", start, 5, {0, 0}, "speed 0 is out of range"},
        {"bid kind 3", bid, 9, {3}, "bid 3 is out of range"},
        {"codes without an entry", bid, 11, {65}, "a key without an entry has codes"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.bytes;
        // Keeps the copy inside the message; the length stays as it was.
        ASSERT_LE(c.at + c.put.size(), bytes.size()) << c.name;
        std::copy(c.put.begin(), c.put.end(), bytes.begin() + static_cast<long>(c.at));
        auto decoded = decode(bytes);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded)) << c.name;
        EXPECT_EQ(std::get<DecodeError>(decoded).reason, c.reason) << c.name;
    }
}

TEST(NetplayProtocolTest, OversizedAndEmptyMessagesAreRefusedUnread) {
    // One byte over the limit. The reason names the size, so the length is judged before the
    // content.
    const std::vector<std::uint8_t> huge(MAX_MESSAGE_BYTES + 1, 6);
    auto decoded = decode(huge);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded));
    EXPECT_EQ(std::get<DecodeError>(decoded).reason,
              "a message of " + std::to_string(MAX_MESSAGE_BYTES + 1) + " bytes, over " +
                  std::to_string(MAX_MESSAGE_BYTES));
    decoded = decode({});
    ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded));
    EXPECT_EQ(std::get<DecodeError>(decoded).reason, "an empty message");
}

TEST(NetplayProtocolTest, AHelloOfAnotherProtocolStillTellsItsNumber) {
    // Type 1 and protocol 99, low byte first, then bytes of no known layout. It still has to
    // decode as a Hello, or the host could not name the other protocol when it refuses.
    const std::vector<std::uint8_t> bytes{1, 99, 0, 0xde, 0xad, 0xbe, 0xef};
    auto decoded = decode(bytes);
    ASSERT_TRUE(std::holds_alternative<Message>(decoded));
    const auto* hello = std::get_if<Hello>(&std::get<Message>(decoded));
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->protocol, 99);
}

TEST(NetplayProtocolTest, TheOtherSidesValuesInADifferenceAreShownEscaped) {
    const StateCheck here{5, {"320", "1"}, 7};
    // Printed raw, these escape sequences would act on the terminal. The second fields are equal,
    // so ball_y is not named; 7 against 8 gives "the screen".
    const StateCheck there{5, {"\x1b[2J\x1b]0;title\x07", "1"}, 8};
    EXPECT_EQ(describe_difference(here, there, {"ball_x", "ball_y"}),
              "ball_x 320 here, \\x1b[2J\\x1b]0;title\\x07 there; the screen");
}

} // namespace
} // namespace klot::session::net
