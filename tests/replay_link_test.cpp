/*
 * Packs recordings into link fragments and unpacks them, checking that good ones come back byte
 * for byte and that damaged or oversized ones are refused with a message. A fragment is a prefix
 * followed by base64url text of a payload: one version byte, four bytes of length, four of
 * checksum, then a raw deflate stream from byte 9. The tests take a good payload apart, change one
 * part and encode it again with helpers of their own, so a mistake in the tested code's base64url
 * cannot cancel itself out.
 */
#include "session/replay_link.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/inflate.h"
#include "support/run_program.h"

namespace klot::session {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The test's own base64url, to build fragments byte by byte.
std::string encode(const std::string& bytes) {
    // count is how many bits are read but not yet written: 0, 2 or 4 between bytes. Older bits
    // fall off the top of bits without harm, since each character takes just the low ones still
    // waiting. The single byte 0x01 gives 0, which is A, then 1 << 4 = 16, which is Q.
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char byte : bytes) {
        bits = (bits << 8) | static_cast<std::uint8_t>(byte);
        for (count += 8; count >= 6; count -= 6) {
            out.push_back(ALPHABET[(bits >> (count - 6)) & 0x3f]);
        }
    }
    // Left-over bits go to the top of one last character, with zeros below them. No padding
    // follows, since a fragment with '=' is refused.
    if (count > 0) {
        out.push_back(ALPHABET[(bits << (6 - count)) & 0x3f]);
    }
    return out;
}

std::string decode(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char character : text) {
        // The text must stay within ALPHABET: for another character find gives npos, whose set
        // bits would spoil the bytes around it.
        bits = (bits << 6) | static_cast<std::uint32_t>(ALPHABET.find(character));
        // A byte is ready once eight bits wait. For AQ the count goes 6, then 12, so one byte
        // comes out, 16 >> 4 = 1, and the four spare bits are dropped.
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return out;
}

// Lowest byte first, as the payload stores its length: 300000 is 0x000493e0 and becomes e0 93 04
// 00.
std::string u32(std::uint32_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// The fragment must begin with the prefix itself, without a '#', because the prefix is cut off by
// its length and not looked for.
std::string payload_of(const std::string& fragment) {
    return decode(std::string_view{fragment}.substr(REPLAY_FRAGMENT_PREFIX.size()));
}

std::string fragment_of_payload(const std::string& payload) {
    return std::string{REPLAY_FRAGMENT_PREFIX} + encode(payload);
}

const std::string RALLY = testing::read_file(KLOT_FIXTURES "/recordings/v1_rally_1500.txt");
const std::string ESCAPE = testing::read_file(KLOT_FIXTURES "/recordings/v1_escape.txt");

std::string every_byte() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) {
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

TEST(ReplayLinkTest, ARecordingComesBackFromItsFragment) {
    const std::vector<std::pair<const char*, std::string>> recordings{
        {"empty", ""},
        {"escape", ESCAPE},
        {"rally", RALLY},
        {"every_byte", every_byte()},
        {"repeated_to_the_limit", std::string(MAX_REPLAY_RECORDING_BYTES, '7')},
    };
    for (const auto& [name, recording] : recordings) {
        // An unread rally file would otherwise pass as a second empty recording.
        ASSERT_FALSE(name == std::string{"rally"} && recording.empty()) << "fixture missing";
        const ReplayLink link = fragment_of_recording(recording);
        // This has to stop the test, since substr below throws on a text shorter than the prefix.
        ASSERT_EQ(link.error, "") << name;
        EXPECT_TRUE(link.text.starts_with("replay=")) << name;
        EXPECT_LE(link.text.size(), MAX_REPLAY_FRAGMENT_CHARS) << name;
        const std::string code = link.text.substr(REPLAY_FRAGMENT_PREFIX.size());
        EXPECT_EQ(code.find_first_not_of(ALPHABET), std::string::npos) << name;
        // A fragment is accepted with or without the '#' that a browser's address puts before it.
        for (const std::string& fragment : {link.text, "#" + link.text}) {
            const ReplayLink back = recording_of_fragment(fragment);
            EXPECT_EQ(back.error, "") << name;
            // Compared inside EXPECT_TRUE so that a mismatch does not print a whole recording.
            EXPECT_TRUE(back.text == recording) << name;
        }
    }
}

// Ten seconds of a match between two computer players, recorded with its checks, make a link
// of about a kilobyte.
TEST(ReplayLinkTest, ARecordedMatchPacksSmall) {
    const testing::TemporaryDirectory files;
    const std::string recording = files.path("match.txt");
    testing::ProgramCall call;
    // The clock is fixed because it changes how a match goes, and with it the size measured below.
    call.arguments = {"--headless",   "--computer", "both",     "--clock", "12:00:00.00",
                      "--max-frames", "600",        "--record", recording};
    ASSERT_EQ(testing::run_program(KLOT_BINARY, call).exit_status, 0);
    const std::string text = testing::read_file(recording);
    const ReplayLink link = fragment_of_recording(text);
    ASSERT_EQ(link.error, "");
    EXPECT_LT(link.text.size(), 2000U) << text.size() << " bytes recorded";
    EXPECT_LT(link.text.size(), text.size() / 3);
    EXPECT_TRUE(recording_of_fragment(link.text).text == text);
}

TEST(ReplayLinkTest, TooLongARecordingIsAFileToShare) {
    std::string noise;
    std::uint32_t state = 27;
    for (int i = 0; i < 20000; ++i) { // packs to far more than a link holds
        state = state * 1103515245U + 12345U;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. The seed is fixed, so each run packs the same noise.
        noise.push_back(static_cast<char>(state >> 24));
    }
    // Two different limits are met: the noise is short enough to record but hardly packs, while
    // the run of one letter packs to little but is one byte over the recording limit.
    for (const std::string& recording : {noise, std::string(MAX_REPLAY_RECORDING_BYTES + 1, 'a')}) {
        const ReplayLink link = fragment_of_recording(recording);
        EXPECT_EQ(link.text, "");
        EXPECT_NE(link.error.find("too long for a link"), std::string::npos) << link.error;
        EXPECT_NE(link.error.find("share the file"), std::string::npos) << link.error;
    }
}

struct Hostile {
    const char* name;
    std::string fragment;
    const char* reason; // a part of the message
};

TEST(ReplayLinkTest, AHostileFragmentGetsOneClearLine) {
    const std::string good = fragment_of_recording(ESCAPE).text;
    const std::string payload = payload_of(good);
    const std::string packed = payload.substr(9);
    // Encodes the changed payload anew, so the characters and the length stay valid and the reader
    // gets as far as the changed byte. The position must lie within the payload.
    auto with = [&](std::size_t at, char byte) {
        std::string changed = payload;
        changed[at] = byte;
        return fragment_of_payload(changed);
    };
    const std::string header = payload.substr(0, 1);
    const std::string checksum = payload.substr(5, 4);
    // A last character whose unused bits are not zero: its lowest bit is one of them.
    std::string last_bits = fragment_of_payload(payload.size() % 3 == 0 ? payload + "x" : payload);
    // The encoder leaves the unused bits zero, so setting the lowest one picks the next character:
    // AQ would become AR, which decodes to the same byte. A payload of a multiple of three bytes
    // has no unused bits, hence the x added above.
    last_bits.back() = ALPHABET[ALPHABET.find(last_bits.back()) | 1];
    // A mebibyte of zeros deflates to about a kilobyte, so the fragment stays under its own limit
    // while its contents unpack far past the 1000 bytes its length field claims.
    const std::string zeros = files::deflate_raw(std::string(1 << 20, '\0'));
    const std::vector<Hostile> hostile{
        {"empty", "", "does not begin with 'replay='"},
        {"other_fragment", "#section-2", "does not begin with 'replay='"},
        {"prefix_only", "replay=", "cut short"},
        {"one_character", "replay=A", "cut short"},
        {"plus_of_base64", good.substr(0, 20) + "+" + good.substr(21), "'+'"},
        {"padding", good + "==", "'='"},
        {"space", good.substr(0, 30) + " " + good.substr(31), "' '"},
        {"percent_escape", good.substr(0, 30) + "%41" + good.substr(33), "'%'"},
        {"byte_not_ascii", good.substr(0, 30) + "\xc3\xa9" + good.substr(32), "'\\xc3'"},
        {"control_character", good.substr(0, 30) + "\x1b" + good.substr(31), "'\\x1b'"},
        {"too_long",
         std::string{REPLAY_FRAGMENT_PREFIX} + std::string(MAX_REPLAY_FRAGMENT_CHARS, 'A'),
         "more than 8000"},
        {"last_bits_set", last_bits, "not one its code ends with"},
        {"header_cut", fragment_of_payload(payload.substr(0, 7)), "cut short"},
        {"newer_version", with(0, '\x02'), "version 2, and this klot reads 1"},
        {"length_past_the_limit", fragment_of_payload(header + u32(300000) + checksum + packed),
         "would be 300000 bytes, more than 262144"},
        {"length_too_small", fragment_of_payload(header + u32(10) + checksum + packed),
         "more than 10 bytes"},
        {"length_too_large",
         fragment_of_payload(header + u32(static_cast<std::uint32_t>(ESCAPE.size() + 1)) +
                             checksum + packed),
         "not the"},
        {"zeros_unpacking_past_the_limit",
         fragment_of_payload(header + u32(1000) + checksum + zeros), "more than 1000 bytes"},
        {"stream_cut_short", fragment_of_payload(payload.substr(0, payload.size() - 3)), "damaged"},
        {"bytes_after_the_stream", fragment_of_payload(payload + "xyz"), "data after its end"},
        {"checksum_changed", with(5, static_cast<char>(payload[5] ^ 1)), "checksum"},
    };
    for (const Hostile& each : hostile) {
        const ReplayLink link = recording_of_fragment(each.fragment);
        EXPECT_EQ(link.text, "") << each.name;
        EXPECT_TRUE(link.error.starts_with("klot: the replay link cannot be played: "))
            << each.name << ": " << link.error;
        EXPECT_NE(link.error.find(each.reason), std::string::npos)
            << each.name << ": " << link.error;
        // The message may quote a byte of the fragment, so it has to be spelled out in printable
        // characters, as '\x1b' is in the table.
        EXPECT_TRUE(std::all_of(link.error.begin(), link.error.end(),
                                [](char c) { return c >= ' ' && c <= '~'; }))
            << each.name << ": the message holds a byte a terminal would act on";
    }
}

// Every byte of a fragment's payload changed in turn: never the recording, never a crash.
TEST(ReplayLinkTest, NoChangedByteGetsPast) {
    const std::string payload = payload_of(fragment_of_recording(ESCAPE).text);
    for (std::size_t at = 0; at < payload.size(); ++at) {
        // The lowest bit, the highest bit and all eight. No flip is zero, so the byte differs each
        // time, whichever of version, length, checksum or stream it belongs to.
        for (const int flip : {0x01, 0x80, 0xff}) {
            std::string changed = payload;
            changed[at] = static_cast<char>(changed[at] ^ flip);
            const ReplayLink link = recording_of_fragment(fragment_of_payload(changed));
            EXPECT_NE(link.error, "") << "byte " << at << " ^ " << flip;
        }
    }
}

} // namespace
} // namespace klot::session
