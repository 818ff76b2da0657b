/*
 * Checks how two clients are matched by a code and how traffic between them is relayed. A host's
 * offer() yields a code, a joiner's seek() with it yields the pair, relay() opens forwarding for
 * that pair, and forward() then names the client on the other side. Codes and pairs end through
 * leave() or expire(). The time is passed in as an argument and the random numbers come from a
 * function given at construction, so minutes go by without waiting and each run draws the same
 * codes.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/rendezvous.h"

namespace klot::server {
namespace {

using std::chrono::seconds;

// A generator that counts up: each code differs, and a test can tell which draw made it.
struct CountingRandom {
    std::uint64_t next = 0;
    std::uint64_t operator()() { return next++; }
};

PublicAddress at(std::uint32_t ip, std::uint16_t port = 4000) {
    return PublicAddress{ip, port};
}

const Time START{};

// On a refusal this records a failure and returns an empty string, so the test goes on instead of
// ending in an exception. It also serves alone, as a check that an offer was taken.
std::string code_of(const std::variant<std::string, ServerRefusal>& offered) {
    EXPECT_TRUE(std::holds_alternative<std::string>(offered));
    const auto* code = std::get_if<std::string>(&offered);
    return code != nullptr ? *code : std::string{};
}

TEST(RendezvousTest, CodesAreSevenOfTheCodeLettersAndADrawPastTheFairRangeIsDrawnAgain) {
    // One draw makes one letter: 0 to 5 give A to F, and 30 gives 9. UINT64_MAX lies in the
    // incomplete stretch at the top of the range, where a remainder would favour the first
    // letters.
    std::vector<std::uint64_t> draws{UINT64_MAX, 0, 1, 2, 3, 4, 5, 30};
    std::size_t taken = 0;
    Rendezvous rendezvous(Limits{}, [&] { return draws[taken++ % draws.size()]; });
    const std::string code = code_of(rendezvous.offer(1, at(1), START));
    EXPECT_EQ(code, "ABCDEF9"); // the first draw, past the range, is left out
    std::set<std::string> codes{code};
    Rendezvous counting(Limits{}, CountingRandom{});
    for (ClientId host = 1; host <= 4; ++host) {
        const std::string next = code_of(counting.offer(host, at(100 + host), START));
        EXPECT_EQ(session::net::normal_server_code(next), next);
        codes.insert(next);
    }
    EXPECT_EQ(codes.size(), 5U);
}

TEST(RendezvousTest, ACodeJoinsOnceAndExpiresAfterTenMinutes) {
    Rendezvous rendezvous(Limits{}, CountingRandom{});
    const std::string code = code_of(rendezvous.offer(1, at(1, 5000), START));
    // The 600 seconds of a code leave out their end: at 599 it still joins, at 600 it does not.
    const auto paired = rendezvous.seek(2, at(2, 6000), code, START + seconds(599));
    ASSERT_TRUE(std::holds_alternative<Paired>(paired));
    const Paired& pair = std::get<Paired>(paired);
    EXPECT_EQ(pair.host, 1U);
    EXPECT_EQ(pair.joiner, 2U);
    EXPECT_EQ(pair.host_address, at(1, 5000));
    EXPECT_EQ(pair.joiner_address, at(2, 6000));
    EXPECT_EQ(std::get<ServerRefusal>(rendezvous.seek(3, at(3), code, START + seconds(600))),
              ServerRefusal::unknown_code); // used

    const std::string later = code_of(rendezvous.offer(4, at(4), START));
    EXPECT_EQ(std::get<ServerRefusal>(rendezvous.seek(5, at(5), later, START + seconds(600))),
              ServerRefusal::unknown_code); // expired, though not yet swept
    // Client 1 is not listed: its code was used at 599 seconds, and its pair is one second old,
    // short of the minute after which an unrelayed pair is dropped.
    EXPECT_EQ(rendezvous.expire(START + seconds(600)), std::vector<ClientId>{4});
    EXPECT_EQ(rendezvous.open_codes(), 0U);
}

TEST(RendezvousTest, AnAddressTriesAFewTimesAMinuteWhateverItTries) {
    Rendezvous rendezvous(Limits{}, CountingRandom{});
    const std::string code = code_of(rendezvous.offer(1, at(1), START));
    for (int i = 0; i < 6; ++i) {
        // Each try comes from a new client id, so it is the address that is counted. Successive
        // draws give different letters, so AAAAAAA is a code nobody holds.
        EXPECT_EQ(std::get<ServerRefusal>(rendezvous.seek(10 + i, at(9), "AAAAAAA", START)),
                  ServerRefusal::unknown_code);
    }
    // The seventh try within the minute is refused, even with the right code; another
    // address is not held back, and a minute later this one may try again.
    EXPECT_EQ(std::get<ServerRefusal>(rendezvous.seek(20, at(9), code, START + seconds(59))),
              ServerRefusal::too_many_tries);
    // Offers and seeks draw on the same allowance.
    EXPECT_EQ(std::get<ServerRefusal>(rendezvous.offer(21, at(9), START + seconds(59))),
              ServerRefusal::too_many_tries);
    EXPECT_TRUE(
        std::holds_alternative<Paired>(rendezvous.seek(22, at(9), code, START + seconds(60))));
    // Six unknown codes and two tries over the limit.
    EXPECT_EQ(rendezvous.counts().refused, 8U);
}

TEST(RendezvousTest, AnAddressTakesPartInFourMatchesAtOnceAndOneConnectionInOne) {
    Rendezvous rendezvous(Limits{}, CountingRandom{});
    std::vector<std::string> codes;
    for (ClientId host = 1; host <= 4; ++host) {
        codes.push_back(code_of(rendezvous.offer(host, at(7), START)));
    }
    // This is the fifth try from the address, within the six allowed, so the refusal comes from
    // the limit on matches.
    EXPECT_EQ(std::get<ServerRefusal>(rendezvous.offer(5, at(7), START)),
              ServerRefusal::too_many_matches);
    EXPECT_EQ(std::get<ServerRefusal>(rendezvous.offer(1, at(8), START + seconds(60))),
              ServerRefusal::too_many_matches); // a connection that hosts already
    // A joiner from an address at its limit leaves the host's code as it was.
    for (ClientId host = 11; host <= 14; ++host) {
        code_of(rendezvous.offer(host, at(9), START + seconds(60)));
    }
    EXPECT_EQ(std::get<ServerRefusal>(rendezvous.seek(15, at(9), codes[0], START + seconds(60))),
              ServerRefusal::too_many_matches);
    rendezvous.leave(2);
    EXPECT_TRUE(
        std::holds_alternative<Paired>(rendezvous.seek(16, at(7), codes[0], START + seconds(61))));
    // With client 2 gone, this address has the matches of hosts 1, 3 and 4. Both sides of the
    // first are now at it, yet that match counts once, so this offer is the fourth; counted twice,
    // it would be the fifth and refused.
    EXPECT_TRUE(
        std::holds_alternative<std::string>(rendezvous.offer(17, at(7), START + seconds(61))));
}

TEST(RendezvousTest, TheRelayCarriesOnlyBetweenTheTwoOfARelayedMatchWithinItsBudget) {
    Limits limits;
    limits.relay_bytes_per_second = 1000;
    limits.relay_burst_bytes = 3000;
    Rendezvous rendezvous(limits, CountingRandom{});
    const std::string first = code_of(rendezvous.offer(1, at(1), START));
    const std::string second = code_of(rendezvous.offer(3, at(3), START));
    ASSERT_TRUE(std::holds_alternative<Paired>(rendezvous.seek(2, at(2), first, START)));
    ASSERT_TRUE(std::holds_alternative<Paired>(rendezvous.seek(4, at(4), second, START)));
    EXPECT_EQ(rendezvous.forward(1, 10, START), std::nullopt); // not relayed yet
    // Asked for by the joiner, the pair still comes host first.
    EXPECT_EQ(rendezvous.relay(2), (std::pair<ClientId, ClientId>{1, 2}));
    EXPECT_EQ(rendezvous.relay(9), std::nullopt); // in no match
    EXPECT_EQ(rendezvous.relay(4), (std::pair<ClientId, ClientId>{3, 4}));
    EXPECT_EQ(rendezvous.forward(1, 1000, START), 2U);
    EXPECT_EQ(rendezvous.forward(2, 1000, START), 1U);
    EXPECT_EQ(rendezvous.forward(3, 1000, START), 4U);           // each match to its own
    // Both directions share the 3000 bytes of a match: two packets of 1000 leave 1000. Asking for
    // 1001 is refused and takes nothing, so the 1000 after it still fits.
    EXPECT_EQ(rendezvous.forward(1, 1001, START), std::nullopt); // past the burst
    EXPECT_EQ(rendezvous.forward(2, 1000, START), 1U);
    EXPECT_EQ(rendezvous.forward(2, 1, START), std::nullopt);
    // Half a second at 1000 bytes a second gives back 500.
    EXPECT_EQ(rendezvous.forward(1, 500, START + std::chrono::milliseconds(500)), 2U);
    EXPECT_EQ(rendezvous.forward(1, 1, START + std::chrono::milliseconds(500)), std::nullopt);
    EXPECT_EQ(rendezvous.forward(9, 1, START), std::nullopt);
    const Counts& counts = rendezvous.counts();
    EXPECT_EQ(counts.relayed, 5U);
    EXPECT_EQ(counts.over_budget, 3U);
    // Client 1 before its relay was opened, and client 9 twice: in relay() and in forward().
    EXPECT_EQ(counts.unmatched, 3U);
}

TEST(RendezvousTest, APairEndsWithEitherSideAndAPairNeverRelayedIsForgottenInAMinute) {
    Rendezvous rendezvous(Limits{}, CountingRandom{});
    const std::string first = code_of(rendezvous.offer(1, at(1), START));
    const std::string second = code_of(rendezvous.offer(3, at(3), START));
    ASSERT_TRUE(std::holds_alternative<Paired>(rendezvous.seek(2, at(2), first, START)));
    ASSERT_TRUE(std::holds_alternative<Paired>(rendezvous.seek(4, at(4), second, START)));
    rendezvous.relay(4);
    // Names the client left behind. The match is gone with that, so client 3 leaving next finds no
    // other side.
    EXPECT_EQ(rendezvous.leave(4), 3U);
    EXPECT_EQ(rendezvous.leave(3), std::nullopt);
    EXPECT_EQ(rendezvous.expire(START + seconds(59)), std::vector<ClientId>{});
    // The codes are used up, so this is the limit for pairs: made at START and never relayed, the
    // pair goes at exactly 60 seconds, with both clients listed.
    EXPECT_EQ(rendezvous.expire(START + seconds(60)), (std::vector<ClientId>{1, 2}));
    EXPECT_EQ(rendezvous.matches(), 0U);
}

} // namespace
} // namespace klot::server
