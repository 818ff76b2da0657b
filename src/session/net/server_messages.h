#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace klot::session::net {

// The match server's own messages, on a channel of their own beside the match's two. Raised
// whenever their layout changes; a server refuses a player that speaks another.
constexpr std::uint16_t SERVER_PROTOCOL_VERSION = 1;
// The port a match server listens on when none is given.
constexpr std::uint16_t DEFAULT_SERVER_PORT = 27316;
// The channel of the server's messages; the match's reliable and quick ones come before it.
constexpr std::uint8_t SERVER_CHANNEL = 2;
constexpr std::size_t SERVER_CHANNELS = 3;
// No server message is larger.
constexpr std::size_t MAX_SERVER_MESSAGE_BYTES = 32;

// A server's match codes: seven of the letters and digits that cannot be mistaken for one
// another, 34.7 bits in all.
constexpr std::string_view SERVER_CODE_LETTERS = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr std::size_t SERVER_CODE_LENGTH = 7;

// An IPv4 address and port as the server saw a player's datagrams come from.
struct PublicAddress {
    std::uint32_t ip = 0; // in the network's byte order, as the socket holds it
    std::uint16_t port = 0;
    friend bool operator==(const PublicAddress&, const PublicAddress&) = default;
};

// A player asks for a code to host a match under.
struct Offer {
    std::uint16_t protocol = SERVER_PROTOCOL_VERSION;
    friend bool operator==(const Offer&, const Offer&) = default;
};
// A player joins the match hosted under a code.
struct Seek {
    std::uint16_t protocol = SERVER_PROTOCOL_VERSION;
    std::string code;
    friend bool operator==(const Seek&, const Seek&) = default;
};
// The joiner found no direct path to the host: the server is to carry the match.
struct WantRelay {
    friend bool operator==(const WantRelay&, const WantRelay&) = default;
};
// The host's code and how long it stays good.
struct Granted {
    std::string code;
    std::uint16_t lifetime_seconds = 0;
    friend bool operator==(const Granted&, const Granted&) = default;
};

enum class ServerRefusal : std::uint8_t {
    unknown_code = 1, // never given, used already or expired
    too_many_tries = 2,
    too_many_matches = 3,
    other_protocol = 4,
    full = 5,
};
struct Denied {
    ServerRefusal reason = ServerRefusal::unknown_code;
    friend bool operator==(const Denied&, const Denied&) = default;
};
// The other player's public address, to open a direct path to.
struct PeerAt {
    PublicAddress address;
    friend bool operator==(const PeerAt&, const PeerAt&) = default;
};
// From now on the server carries the match's messages between the two.
struct Relaying {
    friend bool operator==(const Relaying&, const Relaying&) = default;
};

using ServerMessage = std::variant<Offer, Seek, WantRelay, Granted, Denied, PeerAt, Relaying>;

std::vector<std::uint8_t> encode_server(const ServerMessage& message);
// Reads one whole message; anything short, long, out of range or left over is refused, with
// the reason.
std::variant<ServerMessage, std::string> decode_server(std::span<const std::uint8_t> bytes);

// A code as a player typed it, in capitals without blanks; empty when it cannot be one.
// Inline: the command line reads codes in builds without the network's code.
inline std::string normal_server_code(std::string_view typed) {
    std::string code;
    for (const char c : typed) {
        if (c == ' ' || c == '\t') {
            continue;
        }
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (SERVER_CODE_LETTERS.find(upper) == std::string_view::npos) {
            return {};
        }
        code += upper;
    }
    return code.size() == SERVER_CODE_LENGTH ? code : std::string{};
}

std::string describe(ServerRefusal reason);

// A server as messages name it, "HOST:PORT".
std::string server_text(const std::string& server, std::uint16_t port);
// What a host's offer brought back: its code, or why there is none.
std::variant<Granted, std::string> offer_answer(const ServerMessage* answer,
                                                const std::string& server, std::uint16_t port);

} // namespace klot::session::net
