#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct _ENetHost;
struct _ENetEvent;

namespace klot::session::net {

// Starts the network library once for the process; false when it cannot.
bool start_enet();

// The datagram a side sends to open its router towards the other side's address; the
// transport is never shown one.
constexpr std::size_t PUNCH_BYTES = 8;
std::span<const std::uint8_t, PUNCH_BYTES> punch_datagram();
// The transport's hook that keeps punch datagrams from it.
int swallow_punches(_ENetHost* host, _ENetEvent* event);

} // namespace klot::session::net
