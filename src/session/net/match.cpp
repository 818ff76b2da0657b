#include "session/net/match.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/quit_signal.h"

namespace klot::session::net {

namespace {

constexpr int ROUND_TRIPS = 5;
constexpr std::chrono::milliseconds ANSWER_LIMIT{5000};
// However the other side paces what it sends, a handshake is over by then.
constexpr std::chrono::milliseconds HANDSHAKE_LIMIT{10000};
constexpr std::chrono::milliseconds WAIT_SLICE{100};
constexpr std::string_view CODE_LETTERS = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr std::size_t CODE_LENGTH = 6;
constexpr double START_FRAMES_PER_SECOND = 60.0;

// Codes are read aloud and typed: case and surrounding blanks do not count.
std::string normal_code(const std::string& code) {
    std::string out;
    for (char c : code) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

void note(const std::string& line) {
    std::fprintf(stderr, "klot: %s\n", line.c_str());
}

// Why a hello cannot join this host; nothing when it can.
std::optional<std::pair<RefuseReason, std::string>> refusal(const Hello& hello,
                                                            const HostRequest& request) {
    if (hello.protocol != PROTOCOL_VERSION) {
        return {{RefuseReason::other_protocol, "it speaks network protocol " +
                                                   std::to_string(hello.protocol) + ", this is " +
                                                   std::to_string(PROTOCOL_VERSION)}};
    }
    if (hello.version != request.version) {
        return {{RefuseReason::other_version,
                 "it runs klot " + shown(hello.version) + ", this is " + request.version}};
    }
    if (normal_code(hello.code) != normal_code(request.code)) {
        return {{RefuseReason::wrong_code, "wrong match code"}};
    }
    return std::nullopt;
}

using Deadline = std::chrono::steady_clock::time_point;

// Whether a wait of the handshake goes on: never after a quit signal.
bool going_on(const GoOn& go_on) {
    return !platform::quit_signalled() && (!go_on || go_on());
}

// What the peer sent before the deadline, in slices that each ask go_on; silence when none
// came or the wait was given up.
Received next_from(Link& link, Deadline until, const GoOn& go_on) {
    for (auto now = std::chrono::steady_clock::now(); now < until && going_on(go_on);
         now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        Received got = link.receive(std::min(WAIT_SLICE, left));
        if (!std::holds_alternative<Silence>(got)) {
            return got;
        }
    }
    return Silence{};
}

// The next message of the peer, or nothing when it left, sent nonsense or kept silent until
// the deadline.
std::optional<Message> answer(Link& link, Deadline until, const GoOn& go_on) {
    Received got = next_from(link, until, go_on);
    if (auto* message = std::get_if<Message>(&got)) {
        return std::move(*message);
    }
    return std::nullopt;
}

// The middle of a few round trips, which a lost and resent ping does not move; nothing when
// the joiner stopped answering.
std::optional<std::chrono::microseconds> measure_round_trip(Link& link, Deadline until,
                                                            const GoOn& go_on) {
    std::vector<std::chrono::microseconds> trips;
    for (int i = 0; i < ROUND_TRIPS; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        link.send(Ping{static_cast<std::uint32_t>(i)});
        std::optional<Message> reply = answer(link, until, go_on);
        const auto* pong = reply ? std::get_if<Pong>(&*reply) : nullptr;
        if (pong == nullptr || pong->sequence != static_cast<std::uint32_t>(i)) {
            return std::nullopt;
        }
        trips.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - sent));
    }
    std::sort(trips.begin(), trips.end());
    return trips[trips.size() / 2];
}

std::optional<std::uint64_t> earliest(std::optional<std::uint64_t> a,
                                      std::optional<std::uint64_t> b) {
    if (a && b) {
        return std::min(*a, *b);
    }
    return a ? a : b;
}

// A hello from a peer that may join, or nothing when this peer was turned away.
std::optional<Hello> greet(Link& link, const HostRequest& request, Deadline until) {
    const std::string from = link.peer_address();
    Received got = next_from(link, std::min(until, std::chrono::steady_clock::now() + ANSWER_LIMIT),
                             request.go_on);
    if (!going_on(request.go_on)) {
        return std::nullopt;
    }
    auto* message = std::get_if<Message>(&got);
    auto* hello = message != nullptr ? std::get_if<Hello>(message) : nullptr;
    if (hello == nullptr) {
        if (!std::holds_alternative<Closed>(got)) {
            note("ignored a player from " + from + ": it did not say hello");
            link.refuse_peer(Refuse{RefuseReason::other_protocol, request.version});
        }
        return std::nullopt;
    }
    if (auto refused = refusal(*hello, request)) {
        note("refused a player from " + from + ": " + refused->second);
        link.refuse_peer(Refuse{refused->first, request.version});
        return std::nullopt;
    }
    return *hello;
}

std::string refused_text(const Refuse& refuse, const std::string& version) {
    switch (refuse.reason) {
    case RefuseReason::other_version:
        return "the other player runs klot " + shown(refuse.version) + ", this is " + version;
    case RefuseReason::other_protocol:
        return "the other player runs klot " + shown(refuse.version) +
               ", which speaks another network protocol";
    default:
        return describe(refuse.reason);
    }
}

} // namespace

std::variant<Match, MatchFailure> host_match(const HostRequest& request) {
    auto listened = Link::listen(request.port);
    if (auto* failure = std::get_if<std::string>(&listened)) {
        return MatchFailure{*failure};
    }
    auto link = std::get<std::unique_ptr<Link>>(std::move(listened));
    if (request.listening) {
        request.listening(link->port(), request.code);
    }
    return await_joiner(std::move(link), request);
}

std::variant<Match, MatchFailure> await_joiner(std::unique_ptr<Link> listening,
                                               const HostRequest& request) {
    Match match;
    match.link = std::move(listening);
    match.role = Role::host;
    Link& link = *match.link;
    for (;;) {
        while (!link.has_peer() && going_on(request.go_on)) {
            link.receive(WAIT_SLICE);
        }
        const Deadline until = std::chrono::steady_clock::now() + HANDSHAKE_LIMIT;
        std::optional<Hello> hello = greet(link, request, until);
        if (!going_on(request.go_on)) {
            return MatchFailure{"", true};
        }
        if (!hello) {
            continue;
        }
        std::optional<std::chrono::microseconds> round_trip =
            measure_round_trip(link, until, request.go_on);
        if (!going_on(request.go_on)) {
            return MatchFailure{"", true};
        }
        if (!round_trip) {
            note("the player from " + link.peer_address() + " stopped answering");
            link.refuse_peer(Refuse{RefuseReason::other_protocol, request.version});
            continue;
        }
        match.round_trip = *round_trip;
        link.expect_round_trip(*round_trip);
        match.start.clock = request.clock;
        match.start.speed_percent = static_cast<std::uint16_t>(request.speed_percent);
        const int delay = request.delay       ? *request.delay
                          : hello->delay != 0 ? hello->delay
                                              : default_delay(*round_trip, request.speed_percent);
        match.start.delay = static_cast<std::uint8_t>(delay);
        match.start.end_frame = earliest(request.end_frame, hello->end_frame);
        link.send(match.start);
        return match;
    }
}

std::variant<Match, MatchFailure> join_match(const JoinRequest& request) {
    const Deadline until = std::chrono::steady_clock::now() + HANDSHAKE_LIMIT;
    auto connected = Link::connect(request.host, request.port, ANSWER_LIMIT,
                                   [&request] { return going_on(request.go_on); });
    if (auto* failure = std::get_if<std::string>(&connected)) {
        return MatchFailure{*failure};
    }
    if (std::holds_alternative<std::monostate>(connected)) {
        return MatchFailure{"", true};
    }
    Match match;
    match.link = std::get<std::unique_ptr<Link>>(std::move(connected));
    match.role = Role::joiner;
    Link& link = *match.link;
    Hello hello;
    hello.version = request.version;
    hello.code = request.code;
    hello.delay = static_cast<std::uint8_t>(request.delay.value_or(0));
    hello.end_frame = request.end_frame;
    link.send(hello);
    // The host's next ping follows our pong by a round trip; the middle one counts.
    std::optional<std::chrono::steady_clock::time_point> ponged;
    std::vector<std::chrono::microseconds> trips;
    for (;;) {
        std::optional<Message> message = answer(link, until, request.go_on);
        if (!going_on(request.go_on)) {
            return MatchFailure{"", true};
        }
        const auto now = std::chrono::steady_clock::now();
        if (ponged) {
            trips.push_back(std::chrono::duration_cast<std::chrono::microseconds>(now - *ponged));
            ponged.reset();
        }
        if (!message) {
            return MatchFailure{"the host at " + request.host + ":" + std::to_string(request.port) +
                                " did not start a match within " +
                                std::to_string(HANDSHAKE_LIMIT.count() / 1000) + " s"};
        }
        if (const auto* ping = std::get_if<Ping>(&*message)) {
            link.send(Pong{ping->sequence});
            ponged = std::chrono::steady_clock::now();
        } else if (const auto* refuse = std::get_if<Refuse>(&*message)) {
            return MatchFailure{"the host refused: " + refused_text(*refuse, request.version)};
        } else if (const auto* start = std::get_if<Start>(&*message)) {
            if (start->recording_format != RECORDING_FORMAT) {
                link.refuse_peer(Refuse{RefuseReason::other_recording_format, request.version});
                return MatchFailure{"the host writes recording format " +
                                    std::to_string(start->recording_format) + ", this is " +
                                    std::to_string(RECORDING_FORMAT)};
            }
            match.start = *start;
            match.start.end_frame = earliest(start->end_frame, request.end_frame);
            std::sort(trips.begin(), trips.end());
            if (!trips.empty()) {
                match.round_trip = trips[trips.size() / 2];
                link.expect_round_trip(match.round_trip);
            }
            return match;
        }
    }
}

std::string make_match_code() {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, CODE_LETTERS.size() - 1);
    std::string code;
    for (std::size_t i = 0; i < CODE_LENGTH; ++i) {
        code += CODE_LETTERS[pick(device)];
    }
    return code;
}

int default_delay(std::chrono::microseconds round_trip, int speed_percent) {
    const double frame_us = 1e6 / START_FRAMES_PER_SECOND * 100.0 / speed_percent;
    const double frames = std::ceil(static_cast<double>(round_trip.count()) / frame_us);
    return std::clamp(static_cast<int>(frames), 1, MAX_DELAY_FRAMES);
}

} // namespace klot::session::net
