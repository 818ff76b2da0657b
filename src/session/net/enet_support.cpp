#include "session/net/enet_support.h"

#include <algorithm>
#include <array>
#include <mutex>

#include <enet/enet.h>

namespace klot::session::net {

namespace {

// Eight bytes of our own; the hook takes them before the transport reads anything.
constexpr std::array<std::uint8_t, PUNCH_BYTES> PUNCH{0xff, 0xff, 'k', 'l', 'o', 't', 'h', 'p'};

} // namespace

bool start_enet() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] { started = enet_initialize() == 0; });
    return started;
}

std::span<const std::uint8_t, PUNCH_BYTES> punch_datagram() {
    return PUNCH;
}

int swallow_punches(ENetHost* host, ENetEvent*) {
    const bool punch = host->receivedDataLength == PUNCH_BYTES &&
                       std::equal(PUNCH.begin(), PUNCH.end(), host->receivedData);
    return punch ? 1 : 0;
}

} // namespace klot::session::net
