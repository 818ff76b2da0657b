/*
 * Checks the byte form of the messages between a player and the match server. encode_server and
 * decode_server must undo each other, and decode_server returns a variant: the message, or a text
 * that says why the bytes were refused. normal_server_code stands before them and turns what a
 * player typed into the seven letters a Seek carries.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session/net/server_messages.h"

namespace klot::session::net {
namespace {

TEST(ServerMessagesTest, EveryMessageReadsBackAsWritten) {
    const std::vector<ServerMessage> messages{
        Offer{},
        Seek{SERVER_PROTOCOL_VERSION, "K7QX2PA"},
        WantRelay{},
        Granted{"ABCDEF9", 600},
        Denied{ServerRefusal::too_many_tries},
        PeerAt{PublicAddress{0x0100007f, 40123}},
        Relaying{},
    };
    for (const ServerMessage& message : messages) {
        const auto bytes = encode_server(message);
        const auto decoded = decode_server(bytes);
        ASSERT_TRUE(std::holds_alternative<ServerMessage>(decoded))
            << std::get<std::string>(decoded);
        EXPECT_EQ(std::get<ServerMessage>(decoded), message);
    }
}

TEST(ServerMessagesTest, AMessageOfAnyOtherShapeIsRefusedWithItsReason) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // The first byte is the type. A Seek is 2, its protocol number with the low byte first, the
    // code's length and its letters, so {2, 1, 0, 6, ...} fails at the length. Refusals run from 1
    // to 5.
    const std::vector<Case> cases{
        {{}, "an empty server message"},
        {{0}, "unknown type 0"},
        {{8}, "unknown type 8"},
        {{1, 1}, "too short for its protocol version"},
        {{3, 0}, "1 bytes too long"},
        {{2, 1, 0, 6, 'A', 'B', 'C', 'D', 'E', 'F'}, "a code of 6 letters"},
        {{2, 1, 0, 7, 'A', 'B', 'C', 'D', 'E', 'F', '1'}, "letters no code has"},
        {{2, 1, 0, 7, 'A', 'B', 'C', 'D', 'E', 'F', '\x1b'}, "letters no code has"},
        {{2, 1, 0, 7, 'A', 'B', 'C'}, "too short for its code"},
        {{5, 0}, "refusal 0 is out of range"},
        {{5, 6}, "refusal 6 is out of range"},
        {{6, 127, 0, 0, 1, 0, 0}, "port 0"},
        {std::vector<std::uint8_t>(33, 3), "a server message of 33 bytes"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_server(c.bytes);
        ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << c.reason;
        EXPECT_NE(std::get<std::string>(decoded).find(c.reason), std::string::npos)
            << std::get<std::string>(decoded);
    }
}

TEST(ServerMessagesTest, AnotherProtocolsRequestReadsAsFarAsItsNumber) {
    // After protocol 9 comes a length of 1 and four more bytes, which is no valid code. Decoding
    // has to stop at the number, or this request would be refused as malformed.
    const auto decoded = decode_server(std::vector<std::uint8_t>{2, 9, 0, 1, 2, 3, 4, 5});
    ASSERT_TRUE(std::holds_alternative<ServerMessage>(decoded));
    EXPECT_EQ(std::get<Seek>(std::get<ServerMessage>(decoded)).protocol, 9);
}

TEST(ServerMessagesTest, ATypedCodeIsReadInCapitalsWithoutBlanks) {
    // Nothing is cut or filled up: six or eight letters give an empty string, which means no code.
    EXPECT_EQ(normal_server_code(" k7qx 2pa "), "K7QX2PA");
    EXPECT_EQ(normal_server_code("K7QX2P"), "");
    EXPECT_EQ(normal_server_code("K7QX2PAB"), "");
    EXPECT_EQ(normal_server_code("K7QX2P0"), ""); // 0 and O are not told apart: neither is used
}

} // namespace
} // namespace klot::session::net
