// The match server's pairing fed what many players at a few addresses ask, in any order and
// at any pace: no crash, every limit held, and nothing kept once its players are gone.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "server/rendezvous.h"

namespace {

using namespace klot::server;

constexpr int CLIENTS = 24;
constexpr int ADDRESSES = 5;

// Every limit is low enough for a short input to reach, since one step can move the clock by at
// most 63.75 seconds.
Limits small_limits() {
    Limits limits;
    limits.code_lifetime = std::chrono::seconds(30);
    limits.tries_per_minute = 6;
    limits.matches_per_address = 3;
    limits.most_matches = 8;
    limits.relay_bytes_per_second = 1000;
    limits.relay_burst_bytes = 4000;
    limits.pairing_lifetime = std::chrono::seconds(20);
    return limits;
}

// Aborts in every build, unlike assert, so a broken rule always reaches the fuzzer as a crash.
void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// What the players know: the codes they were given, who is paired with whom and what the
// relay carried for each pair.
struct Model {
    std::vector<std::string> codes;
    // Holds each pair twice, once from either side, so a lookup works for host and joiner alike.
    std::map<ClientId, ClientId> partner;
    std::map<ClientId, Time> paired_at;
    std::map<ClientId, double> carried; // by both of a pair's players
    std::map<std::uint32_t, std::deque<Time>> tries;
    std::size_t relayed_pairs = 0;

    // Forgets a pair from either side. A client without a partner is ignored, so calling it for
    // both players of one match does no harm.
    void part(ClientId client) {
        const auto found = partner.find(client);
        if (found == partner.end()) {
            return;
        }
        // Copied out first, because erasing the client's entry in the loop invalidates the
        // iterator.
        const ClientId other = found->second;
        for (const ClientId one : {client, other}) {
            partner.erase(one);
            paired_at.erase(one);
            carried.erase(one);
        }
    }
    // Tries granted at an address in the last minute stay within the limit.
    void tried(std::uint32_t ip, Time now, int most) {
        auto& times = tries[ip];
        times.push_back(now);
        // The time just pushed has age zero, so the loop stops before the deque can become empty.
        // A try exactly one minute old no longer counts.
        while (now - times.front() >= std::chrono::minutes(1)) {
            times.pop_front();
        }
        check(static_cast<int>(times.size()) <= most);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    klot::fuzz::FuzzInput in(std::span<const std::uint8_t>(data, size));
    const Limits limits = small_limits();
    // The first four bytes seed the codes, and time is simulated too, so the same input repeats
    // the same run.
    std::uint64_t state = in.uint32();
    Rendezvous rendezvous(limits, [&state] { // splitmix64: codes differ as a server's do
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    });
    Model model;
    std::map<ClientId, bool> relayed;
    Time now = Time{} + std::chrono::hours(1);
    // Bytes that run out in mid-step read as zero; the step still finishes and the loop then ends.
    for (int step = 0; step < 2000 && !in.empty(); ++step) {
        const std::uint8_t op = in.byte() % 7;
        const ClientId client = 1 + in.byte() % CLIENTS;
        const PublicAddress from{static_cast<std::uint32_t>(1 + in.byte() % ADDRESSES), 4000};
        if (op == 0) {
            const auto offered = rendezvous.offer(client, from, now);
            if (const auto* code = std::get_if<std::string>(&offered)) {
                // Codes are never removed from this list, so later seeks also try ones already
                // used or lapsed.
                model.codes.push_back(*code);
                model.tried(from.ip, now, limits.tries_per_minute);
            }
        } else if (op == 1) {
            const std::uint8_t pick = in.byte();
            // A pick of 240 or more makes up a code of one repeated byte, 0 to 8 long: 240 % 9
            // gives six characters. Lower picks reuse a code handed out earlier.
            std::string code = model.codes.empty() || pick >= 240
                                   ? std::string(pick % 9, static_cast<char>(in.byte()))
                                   : model.codes[pick % model.codes.size()];
            const auto sought = rendezvous.seek(client, from, code, now);
            if (const auto* pair = std::get_if<Paired>(&sought)) {
                check(pair->joiner == client && pair->host != client &&
                      pair->joiner_address == from);
                // Must run before the model is updated: neither player may already be in a match.
                check(!model.partner.contains(pair->host) && !model.partner.contains(client));
                model.partner[pair->host] = client;
                model.partner[client] = pair->host;
                model.paired_at[pair->host] = model.paired_at[client] = now;
                model.tried(from.ip, now, limits.tries_per_minute);
            }
        } else if (op == 2) {
            const auto both = rendezvous.relay(client);
            check(both.has_value() == model.partner.contains(client));
            // The smaller id of the two names the pair, so players 7 and 3 share key 3 whichever
            // of them asks.
            if (both && !relayed[std::min(both->first, both->second)]) {
                relayed[std::min(both->first, both->second)] = true;
                ++model.relayed_pairs;
            }
        } else if (op == 3) {
            // Going through uint16 keeps the size from turning negative: -1 becomes 65535, and
            // 65535 % 6000 is 5535 bytes.
            const std::size_t bytes = static_cast<std::uint16_t>(in.int16()) % 6000;
            const auto to = rendezvous.forward(client, bytes, now);
            if (to) {
                // The contains test comes first because operator[] would insert a missing client
                // and make it look paired.
                check(model.partner.contains(client) && model.partner[client] == *to);
                const double seconds =
                    std::chrono::duration<double>(now - model.paired_at[client]).count();
                double& carried = model.carried[std::min(client, *to)];
                carried += static_cast<double>(bytes);
                // The allowance grows from the moment of pairing: two seconds in, both players
                // together may have sent 4000 + 2 * 1000 bytes, plus one of slack.
                check(carried <= static_cast<double>(limits.relay_burst_bytes) +
                                     seconds * static_cast<double>(limits.relay_bytes_per_second) +
                                     1);
            }
        } else if (op == 4) {
            const auto other = rendezvous.leave(client);
            check(other.has_value() == model.partner.contains(client));
            if (other) {
                check(model.partner[client] == *other);
                // Needs the partner's id for the key, so the model parts the pair only after this.
                relayed.erase(std::min(client, *other));
            }
            model.part(client);
        } else if (op == 5) {
            // Leaves the relayed map alone, which relies on relayed matches not expiring.
            for (const ClientId gone : rendezvous.expire(now)) {
                model.part(gone);
            }
        } else {
            now += std::chrono::milliseconds(250) * in.byte();
        }
        // Open codes and matches share one ceiling: five codes and three matches already fill the
        // eight.
        check(rendezvous.open_codes() + rendezvous.matches() <= limits.most_matches);
    }
    // Each entry is a relayed pair that nobody has left, so the map's size is the number of
    // matches that should outlast the expiry below.
    model.relayed_pairs = relayed.size();
    // A day on, only the matches the relay carries remain; once their players go, nothing does.
    for (const ClientId gone : rendezvous.expire(now + std::chrono::hours(24))) {
        model.part(gone);
    }
    check(rendezvous.open_codes() == 0 && rendezvous.matches() == model.relayed_pairs);
    for (ClientId client = 1; client <= CLIENTS; ++client) {
        rendezvous.leave(client);
    }
    check(rendezvous.matches() == 0 && rendezvous.open_codes() == 0);
    return 0;
}
