// The match server's message reader on arbitrary bytes: no crash, and every message it
// accepts is written back to the very bytes it was read from.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "session/net/server_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace klot::session::net;
    const auto decoded = decode_server(std::span<const std::uint8_t>(data, size));
    if (const auto* reason = std::get_if<std::string>(&decoded)) {
        if (reason->empty()) {
            std::abort();
        }
        return 0;
    }
    if (size > MAX_SERVER_MESSAGE_BYTES) {
        std::abort();
    }
    const ServerMessage& message = std::get<ServerMessage>(decoded);
    const auto* offer = std::get_if<Offer>(&message);
    const auto* seek = std::get_if<Seek>(&message);
    if ((offer != nullptr && offer->protocol != SERVER_PROTOCOL_VERSION) ||
        (seek != nullptr && seek->protocol != SERVER_PROTOCOL_VERSION)) {
        return 0; // only its protocol number was read
    }
    const std::vector<std::uint8_t> written = encode_server(message);
    if (written.size() != size || !std::equal(written.begin(), written.end(), data)) {
        std::abort();
    }
    return 0;
}
