/*
 * Hands out codes, turns a code into a pair of clients and decides whether a paired client's bytes
 * may go on to its partner. A client starts in codes_ and code_of_host_, and seek() moves it, with
 * the joiner, into pairs_ and pair_of_client_; in both cases one map indexes the other, so the two
 * must change together. forward() passes nothing until relay() has marked the pair. leave() frees
 * what one client held, and expire() frees what ran out of time, by the clock value the caller
 * passes in.
 */
#include "server/rendezvous.h"

#include <algorithm>

namespace klot::server {

namespace {

constexpr std::chrono::seconds TRY_WINDOW{60};

} // namespace

Rendezvous::Rendezvous(Limits limits, std::function<std::uint64_t()> random)
    : limits_(limits), random_(std::move(random)) {}

// A sliding window, so the answer depends on the last 60 seconds and not on a fixed minute. With a
// limit of 6 and tries at 0, 10, 20, 30, 40 and 50 s, a seventh is refused at 59 s and accepted at
// 60 s, once the first has dropped out.
bool Rendezvous::tried_too_often(std::uint32_t ip, Time now) {
    std::deque<Time>& tries = tries_[ip];
    while (!tries.empty() && now - tries.front() >= TRY_WINDOW) {
        tries.pop_front();
    }
    // A refused try is not recorded, so asking again while blocked does not lengthen the wait.
    if (tries.size() >= static_cast<std::size_t>(limits_.tries_per_minute)) {
        return true;
    }
    tries.push_back(now);
    return false;
}

// An open code counts for its host's address, and a pair counts for both addresses, but only once
// when the two players share one.
int Rendezvous::matches_of(std::uint32_t ip) const {
    const auto codes = std::count_if(codes_.begin(), codes_.end(), [ip](const auto& code) {
        return code.second.address.ip == ip;
    });
    const auto pairs = std::count_if(pairs_.begin(), pairs_.end(), [ip](const auto& pair) {
        return pair.second.host_ip == ip || pair.second.joiner_ip == ip;
    });
    return static_cast<int>(codes + pairs);
}

std::string Rendezvous::new_code() {
    const auto letters = session::net::SERVER_CODE_LETTERS.size();
    // The largest multiple of the letters' count below 2^64: draws past it would favour the
    // first letters, so they are drawn again.
    const std::uint64_t fair = UINT64_MAX - UINT64_MAX % letters;
    for (;;) {
        std::string code;
        while (code.size() < session::net::SERVER_CODE_LENGTH) {
            std::uint64_t bits = random_();
            if (bits >= fair) {
                continue;
            }
            code += session::net::SERVER_CODE_LETTERS[bits % letters];
        }
        // A code still held in codes_ is drawn again, as storing it twice would overwrite the
        // first host's entry.
        if (!codes_.contains(code)) {
            return code;
        }
    }
}

std::variant<std::string, ServerRefusal> Rendezvous::offer(ClientId client, PublicAddress from,
                                                           Time now) {
    const auto refuse = [this](ServerRefusal reason) {
        ++counts_.refused;
        return reason;
    };
    if (code_of_host_.contains(client) || pair_of_client_.contains(client)) {
        return refuse(ServerRefusal::too_many_matches); // one match a connection
    }
    // This check records the try, so a request refused further down still uses one up, while a
    // client that already has a code or a pair was turned away above at no cost.
    if (tried_too_often(from.ip, now)) {
        return refuse(ServerRefusal::too_many_tries);
    }
    if (matches_of(from.ip) >= limits_.matches_per_address) {
        return refuse(ServerRefusal::too_many_matches);
    }
    if (codes_.size() + pairs_.size() >= limits_.most_matches) {
        return refuse(ServerRefusal::full);
    }
    std::string code = new_code();
    codes_[code] = Code{client, from, now + limits_.code_lifetime};
    code_of_host_[client] = code;
    return code;
}

std::variant<Paired, ServerRefusal> Rendezvous::seek(ClientId client, PublicAddress from,
                                                     const std::string& code, Time now) {
    const auto refuse = [this](ServerRefusal reason) {
        ++counts_.refused;
        return reason;
    };
    if (code_of_host_.contains(client) || pair_of_client_.contains(client)) {
        return refuse(ServerRefusal::too_many_matches);
    }
    if (tried_too_often(from.ip, now)) {
        return refuse(ServerRefusal::too_many_tries);
    }
    const auto found = codes_.find(code);
    // The time is compared here too, because an expired code stays in the map until the next
    // expire().
    if (found == codes_.end() || now >= found->second.until) {
        return refuse(ServerRefusal::unknown_code);
    }
    // A copy, since the entry is erased below while its host and address are still needed.
    const Code waiting = found->second;
    // The host's code becomes this pair; the joiner's address must have room for it.
    if (from.ip != waiting.address.ip && matches_of(from.ip) >= limits_.matches_per_address) {
        return refuse(ServerRefusal::too_many_matches);
    }
    // One code goes and one pair comes, so the sum that offer() holds under most_matches stays the
    // same and needs no check here.
    codes_.erase(found);
    code_of_host_.erase(waiting.host);
    const std::uint64_t id = next_pair_++;
    Pair pair;
    pair.host = waiting.host;
    pair.joiner = client;
    pair.host_ip = waiting.address.ip;
    pair.joiner_ip = from.ip;
    pair.until = now + limits_.pairing_lifetime;
    // The pair starts with a full burst allowance.
    pair.budget = static_cast<double>(limits_.relay_burst_bytes);
    pair.filled = now;
    pairs_[id] = pair;
    pair_of_client_[pair.host] = id;
    pair_of_client_[pair.joiner] = id;
    return Paired{pair.host, pair.joiner, waiting.address, from};
}

std::map<ClientId, std::uint64_t>::iterator Rendezvous::pair_of(ClientId client) {
    return pair_of_client_.find(client);
}

std::optional<std::pair<ClientId, ClientId>> Rendezvous::relay(ClientId client) {
    const auto found = pair_of(client);
    if (found == pair_of_client_.end()) {
        ++counts_.unmatched;
        return std::nullopt;
    }
    Pair& pair = pairs_.at(found->second);
    pair.relayed = true;
    return std::pair{pair.host, pair.joiner};
}

// The budget refills with elapsed time up to the burst size, and both directions draw on it. With
// the default limits, a pair that has used up everything has 32768 bytes again after half a
// second, and after a long silence no more than 131072.
std::optional<ClientId> Rendezvous::forward(ClientId from, std::size_t bytes, Time now) {
    const auto found = pair_of(from);
    if (found == pair_of_client_.end() || !pairs_.at(found->second).relayed) {
        ++counts_.unmatched;
        return std::nullopt;
    }
    Pair& pair = pairs_.at(found->second);
    const double seconds = std::chrono::duration<double>(now - pair.filled).count();
    pair.filled = now;
    pair.budget =
        std::min(static_cast<double>(limits_.relay_burst_bytes),
                 pair.budget + seconds * static_cast<double>(limits_.relay_bytes_per_second));
    // A message that does not fit is dropped whole and costs nothing, so a smaller one may still
    // pass right after it.
    if (static_cast<double>(bytes) > pair.budget) {
        ++counts_.over_budget;
        return std::nullopt;
    }
    pair.budget -= static_cast<double>(bytes);
    ++counts_.relayed;
    return from == pair.host ? pair.joiner : pair.host;
}

std::optional<ClientId> Rendezvous::leave(ClientId client) {
    if (const auto code = code_of_host_.find(client); code != code_of_host_.end()) {
        // The code's text lives in the code_of_host_ entry, so that entry has to be erased last.
        codes_.erase(code->second);
        code_of_host_.erase(code);
    }
    const auto found = pair_of(client);
    if (found == pair_of_client_.end()) {
        return std::nullopt;
    }
    const Pair pair = pairs_.at(found->second);
    // The pair was copied above and is erased first, because found points into pair_of_client_ and
    // is no longer valid once this client's entry there is gone.
    pairs_.erase(found->second);
    pair_of_client_.erase(pair.host);
    pair_of_client_.erase(pair.joiner);
    return client == pair.host ? pair.joiner : pair.host;
}

std::vector<ClientId> Rendezvous::expire(Time now) {
    std::vector<ClientId> gone;
    std::erase_if(codes_, [&](const auto& code) {
        if (now < code.second.until) {
            return false;
        }
        code_of_host_.erase(code.second.host);
        gone.push_back(code.second.host);
        return true;
    });
    std::erase_if(pairs_, [&](const auto& entry) {
        const Pair& pair = entry.second;
        // A relayed pair has no deadline here; it lasts until one side goes through leave().
        if (pair.relayed || now < pair.until) {
            return false;
        }
        pair_of_client_.erase(pair.host);
        pair_of_client_.erase(pair.joiner);
        gone.push_back(pair.host);
        gone.push_back(pair.joiner);
        return true;
    });
    for (auto tries = tries_.begin(); tries != tries_.end();) {
        // Tries are appended in time order, so when the newest has left the window all the older
        // ones have too. Dropping such entries keeps tries_ from growing with each address ever
        // seen.
        const bool stale = tries->second.empty() || now - tries->second.back() >= TRY_WINDOW;
        tries = stale ? tries_.erase(tries) : std::next(tries);
    }
    return gone;
}

} // namespace klot::server
