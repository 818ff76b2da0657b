/*
 * Packs a recording into the fragment of a link and unpacks it again. The way out puts a header
 * before the deflated recording, spells both in base64url and adds the prefix. The way back undoes
 * these steps in reverse and checks at each one, so that damage is named where it first shows.
 * Both ways return a ReplayLink with either the result or an error text, the other left empty.
 */
#include "session/replay_link.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "files/inflate.h"
#include "session/script.h"

namespace klot::session {

namespace {

constexpr std::string_view BASE64URL =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::size_t HEADER_BYTES = 9; // version, length, checksum

// For each byte, the remainder after its eight bits have gone through the reflected polynomial,
// lowest bit first. crc32 can then take a whole byte per step.
constexpr std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t value = byte;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1U) != 0 ? 0xedb88320U ^ (value >> 1) : value >> 1;
        }
        table[byte] = value;
    }
    return table;
}

// The CRC-32 of zip and PNG.
std::uint32_t crc32(std::string_view bytes) {
    static constexpr std::array<std::uint32_t, 256> TABLE = crc_table();
    std::uint32_t crc = 0xffffffffU;
    for (const char byte : bytes) {
        crc = TABLE[(crc ^ static_cast<std::uint8_t>(byte)) & 0xffU] ^ (crc >> 8);
    }
    return crc ^ 0xffffffffU;
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xffU));
    }
}

// The caller makes sure that at + 3 lies within the bytes; nothing here checks it.
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= std::uint32_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
    }
    return value;
}

// Six bits make a character, and those left over wait in the low end of bits. The byte 0x4d gives
// 010011, "T", and leaves 01, which is filled up with zeros to 010000, "Q": "TQ". Older bits
// shifted out at the top of bits have been written already.
std::string base64url(std::string_view bytes) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char byte : bytes) {
        bits = (bits << 8) | static_cast<std::uint8_t>(byte);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.push_back(BASE64URL[(bits >> count) & 0x3fU]);
        }
    }
    if (count > 0) {
        out.push_back(BASE64URL[(bits << (6 - count)) & 0x3fU]);
    }
    return out;
}

// Only the alphabet's characters, no padding, and the last character's unused bits zero, so
// that one recording has one spelling.
std::optional<std::vector<std::uint8_t>> from_base64url(std::string_view text, std::string& error) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char character : text) {
        const std::size_t value = BASE64URL.find(character);
        if (value == std::string_view::npos) {
            error = "it holds " + quoted(std::string_view{&character, 1}) +
                    ", which is not a character of its code";
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>((bits >> count) & 0xffU));
        }
    }
    // Four characters carry three bytes. One character over holds just six bits, too few for a
    // byte, so no encoder ends that way.
    if (text.size() % 4 == 1) {
        error = "it is cut short";
        return std::nullopt;
    }
    // The count bits left over must be zero. "TQ" and "TR" would both give 0x4d, but "TR" leaves
    // 0001 and is refused.
    if ((bits & ((1U << count) - 1)) != 0) {
        error = "its last character is not one its code ends with";
        return std::nullopt;
    }
    return bytes;
}

ReplayLink refused(const std::string& why) {
    return {{}, "klot: the replay link cannot be played: " + why};
}

} // namespace

ReplayLink fragment_of_recording(std::string_view recording) {
    if (recording.size() > MAX_REPLAY_RECORDING_BYTES) {
        return {{},
                "klot: the recording is too long for a link (" + std::to_string(recording.size()) +
                    " bytes, at most " + std::to_string(MAX_REPLAY_RECORDING_BYTES) +
                    "); share the file"};
    }
    std::string bytes;
    // Byte 0 is the version, bytes 1 to 4 the length, 5 to 8 the checksum, and the packed data
    // follows. Length and checksum are those of the recording before packing, so the reader can
    // test what it unpacked.
    bytes.push_back(static_cast<char>(REPLAY_LINK_VERSION));
    put_u32(bytes, static_cast<std::uint32_t>(recording.size()));
    put_u32(bytes, crc32(recording));
    try {
        bytes += files::deflate_raw(recording);
    } catch (const std::runtime_error& error) {
        return {{}, std::string{"klot: the recording cannot be packed: "} + error.what()};
    }
    std::string fragment = std::string{REPLAY_FRAGMENT_PREFIX} + base64url(bytes);
    // A second limit, since how well a recording packs is known only now. It counts the prefix, as
    // the reader's does.
    if (fragment.size() > MAX_REPLAY_FRAGMENT_CHARS) {
        return {{},
                "klot: the recording is too long for a link (" + std::to_string(fragment.size()) +
                    " characters packed, at most " + std::to_string(MAX_REPLAY_FRAGMENT_CHARS) +
                    "); share the file"};
    }
    return {std::move(fragment), {}};
}

ReplayLink recording_of_fragment(std::string_view fragment) {
    // The '#' that sets a fragment off in an address may have been copied along; it goes first so
    // that it does not count towards the length.
    if (fragment.starts_with('#')) {
        fragment.remove_prefix(1);
    }
    if (!fragment.starts_with(REPLAY_FRAGMENT_PREFIX)) {
        return refused("it does not begin with " + quoted(REPLAY_FRAGMENT_PREFIX));
    }
    if (fragment.size() > MAX_REPLAY_FRAGMENT_CHARS) {
        return refused("it is " + std::to_string(fragment.size()) + " characters long, more than " +
                       std::to_string(MAX_REPLAY_FRAGMENT_CHARS));
    }
    fragment.remove_prefix(REPLAY_FRAGMENT_PREFIX.size());
    std::string error;
    const auto bytes = from_base64url(fragment, error);
    if (!bytes) {
        return refused(error);
    }
    // The reads of the header below index without a check of their own and rely on this one.
    if (bytes->size() < HEADER_BYTES) {
        return refused("it is cut short");
    }
    // Comes before the other fields because their layout holds for this version only.
    if ((*bytes)[0] != REPLAY_LINK_VERSION) {
        return refused("it is of version " + std::to_string((*bytes)[0]) +
                       ", and this klot reads " + std::to_string(REPLAY_LINK_VERSION));
    }
    const std::uint32_t length = get_u32(*bytes, 1);
    // The length is the link's own claim, so it is held to the limit before it is passed on as the
    // bound for unpacking.
    if (length > MAX_REPLAY_RECORDING_BYTES) {
        return refused("its recording would be " + std::to_string(length) + " bytes, more than " +
                       std::to_string(MAX_REPLAY_RECORDING_BYTES));
    }
    files::Inflated recording = files::inflate_raw(std::span{*bytes}.subspan(HEADER_BYTES), length);
    if (!recording.error.empty()) {
        return refused("its recording is damaged (" + recording.error + ")");
    }
    // Data that unpacks without an error may still end early, which would leave fewer bytes than
    // the header says.
    if (recording.bytes.size() != length) {
        return refused("its recording is " + std::to_string(recording.bytes.size()) +
                       " bytes, not the " + std::to_string(length) + " it says");
    }
    // The last test finds changes that kept the length right.
    if (crc32(recording.bytes) != get_u32(*bytes, 5)) {
        return refused("its checksum does not match its recording");
    }
    return {std::move(recording.bytes), {}};
}

} // namespace klot::session
