// The network message decoder on arbitrary bytes: no crash, and every message it accepts is
// written back to the very bytes it was read from.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "session/net/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace klot::session::net;
    const std::span<const std::uint8_t> bytes(data, size);
    auto decoded = decode(bytes);
    if (auto* error = std::get_if<DecodeError>(&decoded)) {
        if (error->reason.empty()) {
            std::abort();
        }
        return 0;
    }
    const Message& message = std::get<Message>(decoded);
    const auto* hello = std::get_if<Hello>(&message);
    if (hello != nullptr && hello->protocol != PROTOCOL_VERSION) {
        return 0; // only its protocol number was read
    }
    const std::vector<std::uint8_t> written = encode(message);
    if (written.size() != size || !std::equal(written.begin(), written.end(), data)) {
        std::abort();
    }
    return 0;
}
