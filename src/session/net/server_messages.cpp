/*
 * Turns the match server's messages into bytes and back, and words its answers for the player.
 * encode_server writes a type byte and lets std::visit pick the put_body overload for the rest.
 * decode_server hands the bytes after the type to Fields, from which read_body takes the body
 * field by field. Fields remembers the first misfit, so read_body runs on without checks and
 * finish() gives the verdict. Each put_body and its case in read_body must agree on the order and
 * width of the fields, as nothing in the bytes names them.
 */
#include "session/net/server_messages.h"

#include <optional>

namespace klot::session::net {

namespace {

// Low byte first, whatever the machine's own order: 27316 is 0x6ab4 and goes out as b4, 6a.
// Fields::number16 reads it back the same way.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// One length byte, then the letters. A length above 255 would wrap in that byte, but Fields::code
// takes no length other than SERVER_CODE_LENGTH.
void put_code(std::vector<std::uint8_t>& out, const std::string& code) {
    out.push_back(static_cast<std::uint8_t>(code.size()));
    out.insert(out.end(), code.begin(), code.end());
}

void put_body(std::vector<std::uint8_t>& out, const Offer& offer) {
    put16(out, offer.protocol);
}
void put_body(std::vector<std::uint8_t>& out, const Seek& seek) {
    put16(out, seek.protocol);
    put_code(out, seek.code);
}
void put_body(std::vector<std::uint8_t>&, const WantRelay&) {}
void put_body(std::vector<std::uint8_t>& out, const Granted& granted) {
    put_code(out, granted.code);
    put16(out, granted.lifetime_seconds);
}
void put_body(std::vector<std::uint8_t>& out, const Denied& denied) {
    out.push_back(static_cast<std::uint8_t>(denied.reason));
}
void put_body(std::vector<std::uint8_t>& out, const PeerAt& peer) {
    for (int i = 0; i < 4; ++i) { // already in the network's order: byte for byte
        out.push_back(static_cast<std::uint8_t>(peer.address.ip >> (8 * i)));
    }
    put16(out, peer.address.port);
}
void put_body(std::vector<std::uint8_t>&, const Relaying&) {}

// Reads fields in turn; the first that does not fit marks the message refused.
class Fields {
  public:
    explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t byte(const char* what) {
        // After an error every read gives 0 and moves nothing, so callers may read on and the
        // first reason stands.
        if (!error_.empty()) {
            return 0;
        }
        if (at_ >= bytes_.size()) {
            error_ = std::string{"too short for its "} + what;
            return 0;
        }
        return bytes_[at_++];
    }
    std::uint16_t number16(const char* what) {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // order; in one expression the two reads could swap.
        const std::uint16_t low = byte(what);
        return static_cast<std::uint16_t>(low | (byte(what) << 8));
    }
    std::string code() {
        const std::size_t size = byte("code");
        // The length is checked before a letter is read, so a wrong one is reported as such and
        // not as a message cut short.
        if (size != SERVER_CODE_LENGTH) {
            fail("a code of " + std::to_string(size) + " letters");
            return {};
        }
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            text += static_cast<char>(byte("code"));
        }
        // normal_server_code drops blanks and raises small letters, which suits typing but not the
        // wire. Comparing its result with the text refuses "abcdefg" although a player may type
        // it.
        if (error_.empty() && normal_server_code(text) != text) {
            fail("a code of letters no code has");
        }
        return text;
    }
    void skip_rest() { at_ = bytes_.size(); }
    void fail(std::string reason) {
        if (error_.empty()) {
            error_ = std::move(reason);
        }
    }
    // To be asked once the body is read: bytes left over then count as an error too.
    std::string finish() {
        if (error_.empty() && at_ != bytes_.size()) {
            fail(std::to_string(bytes_.size() - at_) + " bytes too long");
        }
        return error_;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::string error_;
};

// Nothing comes back only for an unknown type. A body with a bad field still returns a message, so
// the caller must ask in.finish() before using it.
std::optional<ServerMessage> read_body(std::uint8_t type, Fields& in) {
    switch (type) {
    case 1: {
        const Offer offer{in.number16("protocol version")};
        if (offer.protocol != SERVER_PROTOCOL_VERSION) {
            in.skip_rest(); // laid out as that protocol has it: only its number can be read
        }
        return offer;
    }
    case 2: {
        Seek seek;
        seek.protocol = in.number16("protocol version");
        if (seek.protocol != SERVER_PROTOCOL_VERSION) {
            // The seek goes back with its code empty and without an error, so the receiver must
            // look at the protocol before the code.
            in.skip_rest();
            return seek;
        }
        seek.code = in.code();
        return seek;
    }
    case 3:
        return WantRelay{};
    case 4: {
        Granted granted;
        granted.code = in.code();
        granted.lifetime_seconds = in.number16("lifetime");
        return granted;
    }
    case 5: {
        const std::uint8_t reason = in.byte("refusal");
        // A missing byte reads as 0 and lands here too, but fail() keeps the earlier "too short"
        // reason. The value cast below goes no further once an error is set, as decode_server then
        // returns the error.
        if (reason < 1 || reason > 5) {
            in.fail("refusal " + std::to_string(reason) + " is out of range");
        }
        return Denied{static_cast<ServerRefusal>(reason)};
    }
    case 6: {
        PeerAt peer;
        for (int i = 0; i < 4; ++i) {
            // Undoes the shifts of put_body for PeerAt; the or-ing relies on ip starting at 0.
            peer.address.ip |= std::uint32_t{in.byte("address")} << (8 * i);
        }
        peer.address.port = in.number16("port");
        if (peer.address.port == 0) {
            in.fail("port 0");
        }
        return peer;
    }
    case 7:
        return Relaying{};
    default:
        return std::nullopt;
    }
}

} // namespace

// Offer has index 0 and type 1, Relaying index 6 and type 7. A new alternative belongs at the end
// of the variant, with its own put_body and case in read_body; put in earlier, it would renumber
// those after it.
std::vector<std::uint8_t> encode_server(const ServerMessage& message) {
    std::vector<std::uint8_t> out;
    // The variant's alternatives stand in the order of the type numbers.
    out.push_back(static_cast<std::uint8_t>(message.index() + 1));
    std::visit([&out](const auto& body) { put_body(out, body); }, message);
    return out;
}

std::variant<ServerMessage, std::string> decode_server(std::span<const std::uint8_t> bytes) {
    // The longest messages laid out here, Seek and Granted, take 11 bytes with a code of seven
    // letters, well below the limit.
    if (bytes.size() > MAX_SERVER_MESSAGE_BYTES) {
        return "a server message of " + std::to_string(bytes.size()) + " bytes";
    }
    if (bytes.empty()) {
        return std::string{"an empty server message"};
    }
    Fields in(bytes.subspan(1));
    std::optional<ServerMessage> message = read_body(bytes[0], in);
    if (!message) {
        return "a server message of unknown type " + std::to_string(bytes[0]);
    }
    if (std::string error = in.finish(); !error.empty()) {
        return error;
    }
    return *std::move(message);
}

std::string server_text(const std::string& server, std::uint16_t port) {
    return server + ":" + std::to_string(port);
}

// A null answer and a message that is neither Granted nor Denied end alike: the server gave no
// code.
std::variant<Granted, std::string> offer_answer(const ServerMessage* answer,
                                                const std::string& server, std::uint16_t port) {
    if (const auto* granted = answer ? std::get_if<Granted>(answer) : nullptr) {
        return *granted;
    }
    if (const auto* denied = answer ? std::get_if<Denied>(answer) : nullptr) {
        return "the match server refused: " + describe(denied->reason);
    }
    return "the match server " + server_text(server, port) + " gave no code";
}

std::string describe(ServerRefusal reason) {
    switch (reason) {
    case ServerRefusal::unknown_code:
        return "no match waits under that code (it may have expired or been used)";
    case ServerRefusal::too_many_tries:
        return "too many tries from this address; wait a minute";
    case ServerRefusal::too_many_matches:
        return "too many matches from this address";
    case ServerRefusal::other_protocol:
        return "the match server speaks another protocol";
    case ServerRefusal::full:
        return "the match server is full";
    }
    // Reached only by a value outside the enum, which decode_server does not let through.
    return "refused";
}

} // namespace klot::session::net
