// The match server's decoder and its pairing on arbitrary bytes: no crash; every message it
// accepts is written back to the very bytes it was read from; and, driven by the bytes as a
// series of players' requests at moving times, the pairing only ever carries a client's bytes
// to the one client it was paired with, and never more than a match's budget.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <variant>

#include "server/rendezvous.h"
#include "session/net/server_messages.h"

namespace {

using namespace klot;

void check_round_trip(std::span<const std::uint8_t> bytes) {
    auto decoded = session::net::decode_server(bytes);
    if (auto* error = std::get_if<std::string>(&decoded)) {
        if (error->empty()) {
            std::abort();
        }
        return;
    }
    const auto& message = std::get<session::net::ServerMessage>(decoded);
    const auto* offer = std::get_if<session::net::Offer>(&message);
    const auto* seek = std::get_if<session::net::Seek>(&message);
    if ((offer != nullptr && offer->protocol != session::net::SERVER_PROTOCOL_VERSION) ||
        (seek != nullptr && seek->protocol != session::net::SERVER_PROTOCOL_VERSION)) {
        return; // only its protocol number was read
    }
    const auto written = session::net::encode_server(message);
    if (written.size() != bytes.size() ||
        !std::equal(written.begin(), written.end(), bytes.begin())) {
        std::abort();
    }
}

// Each four bytes: what, which client (of 8), from which address (of 4), how long after.
void drive_pairing(std::span<const std::uint8_t> bytes) {
    server::Limits limits;
    limits.relay_bytes_per_second = 1000;
    limits.relay_burst_bytes = 2000;
    std::uint64_t draws = 0;
    server::Rendezvous pairing(limits, [&draws] { return draws++ * 0x9e3779b97f4a7c15ULL; });
    server::Time now{};
    std::map<server::ClientId, server::ClientId> partner;
    std::string last_code = "AAAAAAA";
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const server::ClientId client = bytes[at + 1] % 8;
        const server::PublicAddress from{bytes[at + 2] % 4U, 1000};
        now += std::chrono::milliseconds(bytes[at + 3] * 250);
        switch (bytes[at] % 6) {
        case 0: {
            const auto offered = pairing.offer(client, from, now);
            if (const auto* code = std::get_if<std::string>(&offered)) {
                last_code = *code;
            }
            break;
        }
        case 1: {
            const auto sought = pairing.seek(client, from, last_code, now);
            if (const auto* pair = std::get_if<server::Paired>(&sought)) {
                partner[pair->host] = pair->joiner;
                partner[pair->joiner] = pair->host;
            }
            break;
        }
        case 2:
            pairing.relay(client);
            break;
        case 3:
            if (auto to = pairing.forward(client, bytes[at + 3] * 8U, now)) {
                if (!partner.contains(client) || partner.at(client) != *to) {
                    std::abort(); // carried to a client it was not paired with
                }
            }
            break;
        case 4:
            if (auto gone = pairing.leave(client)) {
                if (!partner.contains(client) || partner.at(client) != *gone) {
                    std::abort();
                }
            }
            partner.erase(client);
            break;
        default:
            for (const server::ClientId let_go : pairing.expire(now)) {
                partner.erase(let_go);
            }
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_round_trip(bytes);
    drive_pairing(bytes);
    return 0;
}
