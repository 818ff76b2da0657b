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
// A player that connects has this long to say hello with the right code (the link lets go
// of a connection that never got so far a little later).
constexpr std::chrono::milliseconds HELLO_LIMIT{1500};
constexpr std::chrono::milliseconds WAIT_SLICE{100};
constexpr std::string_view CODE_LETTERS = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr std::size_t CODE_LENGTH = 6;
constexpr double START_FRAMES_PER_SECOND = 60.0;
// A side that guesses shows its own keys this many frames late at most.
constexpr int MAX_GUESSING_DELAY = 2;
constexpr int LOSSES_COVERED = 2;
// Reaching the server, its pairing, the direct path tried and the relay set up.
constexpr std::chrono::milliseconds SERVER_LIMIT{15000};

// Codes are read aloud and typed: case and surrounding blanks do not count.
std::string normal_code(const std::string& code) {
    // Blanks inside the code go as well: "ab c2 34" becomes "ABC234".
    std::string out;
    for (char c : code) {
        // The cast is needed because isspace and toupper are undefined for negative char values.
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

void note(const std::string& line) {
    std::fprintf(stderr, "klot: %s\n", line.c_str());
}

void note_relayed(const Link& link) {
    if (link.relayed()) {
        note("no direct path to the other player: the match server carries the match");
    }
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

// A side without an end frame leaves it to the other: 600 and nothing give 600, 600 and 900 give
// 600, and two empty ones give no end.
std::optional<std::uint64_t> earliest(std::optional<std::uint64_t> a,
                                      std::optional<std::uint64_t> b) {
    if (a && b) {
        return std::min(*a, *b);
    }
    return a ? a : b;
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

// The players a host hears from before the match, each in its own handshake: the first to
// give the right code and answer every ping plays; the others are turned away.
class Lobby {
  public:
    Lobby(Link& link, const HostRequest& request) : link_(link), request_(request) {}

    // Lets go of the players whose time ran out: two seconds to say hello with the right
    // code, ten for the whole handshake.
    void drop_late() {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(players_, [&](const Player& player) {
            const bool late = now > player.until || (!player.hello && now > player.hello_until);
            if (late) {
                note((player.hello ? "the player from " + player.from + " stopped answering"
                                   : "ignored a player from " + player.from + ": it said nothing"));
                link_.refuse_player(player.id,
                                    Refuse{RefuseReason::other_protocol, request_.version});
            }
            return late;
        });
    }

    // Takes in what one player did; the match once one has finished its handshake.
    std::optional<Match> take(PlayerEvent event) {
        if (std::holds_alternative<Joined>(event.what)) {
            const auto now = std::chrono::steady_clock::now();
            Player joined;
            joined.id = event.player;
            joined.from = link_.address_of(event.player);
            joined.hello_until = now + HELLO_LIMIT;
            joined.until = now + HANDSHAKE_LIMIT;
            players_.push_back(std::move(joined));
            return std::nullopt;
        }
        const auto player = std::find_if(players_.begin(), players_.end(),
                                         [&](const Player& p) { return p.id == event.player; });
        if (player == players_.end()) {
            return std::nullopt;
        }
        if (auto* message = std::get_if<Message>(&event.what)) {
            return take_message(player, std::move(*message));
        }
        if (auto* bad = std::get_if<Malformed>(&event.what)) {
            turn_away(player, RefuseReason::other_protocol, "it sent " + bad->reason);
        } else {
            players_.erase(player); // it went away
        }
        return std::nullopt;
    }

  private:
    struct Player {
        PlayerId id;
        std::string from;
        Deadline hello_until;
        Deadline until;
        std::optional<Hello> hello;
        std::vector<std::chrono::microseconds> trips;
        std::chrono::steady_clock::time_point pinged;
    };
    using Players = std::vector<Player>;

    void turn_away(Players::iterator player, RefuseReason reason, const std::string& why) {
        note("refused a player from " + player->from + ": " + why);
        link_.refuse_player(player->id, Refuse{reason, request_.version});
        players_.erase(player);
    }

    void ping(Player& player) {
        player.pinged = std::chrono::steady_clock::now();
        link_.send_to_player(player.id, Ping{static_cast<std::uint32_t>(player.trips.size())});
    }

    std::optional<Match> take_message(Players::iterator player, Message message) {
        if (!player->hello) {
            const auto* hello = std::get_if<Hello>(&message);
            if (hello == nullptr) {
                turn_away(player, RefuseReason::other_protocol, "it did not say hello");
            } else if (auto refused = refusal(*hello, request_)) {
                turn_away(player, refused->first, refused->second);
            } else {
                player->hello = *hello;
                link_.admit(player->id);
                ping(*player);
            }
            return std::nullopt;
        }
        const auto* pong = std::get_if<Pong>(&message);
        if (pong == nullptr || pong->sequence != player->trips.size()) {
            turn_away(player, RefuseReason::other_protocol, "it did not answer the ping");
            return std::nullopt;
        }
        player->trips.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - player->pinged));
        if (player->trips.size() < static_cast<std::size_t>(ROUND_TRIPS)) {
            ping(*player);
            return std::nullopt;
        }
        return start(*player);
    }

    // The player who finished first plays; the others hear that a match is running.
    Match start(Player& chosen) {
        for (const Player& other : players_) {
            if (!(other.id == chosen.id)) {
                link_.refuse_player(other.id,
                                    Refuse{RefuseReason::match_running, request_.version});
            }
        }
        link_.choose(chosen.id);
        note_relayed(link_);
        std::sort(chosen.trips.begin(), chosen.trips.end());
        Match match;
        match.role = Role::host;
        match.round_trip = chosen.trips[chosen.trips.size() / 2]; // a resent ping does not move it
        link_.expect_round_trip(match.round_trip);
        match.start.clock = request_.clock;
        match.start.speed_percent = static_cast<std::uint16_t>(request_.speed_percent);
        const Hello& hello = *chosen.hello;
        // Both sides must be able to guess; the fewer frames of the two are what both do.
        const int rollback = std::min<int>(request_.rollback, hello.rollback);
        const int delay = request_.delay ? *request_.delay
                          : hello.delay  ? hello.delay
                          : rollback != 0
                              ? guessing_delay(match.round_trip, request_.speed_percent, rollback)
                              : default_delay(match.round_trip, request_.speed_percent);
        match.start.delay = static_cast<std::uint8_t>(delay);
        match.start.rollback = static_cast<std::uint8_t>(rollback);
        match.start.end_frame = earliest(request_.end_frame, hello.end_frame);
        link_.send(match.start);
        return match;
    }

    Link& link_;
    const HostRequest& request_;
    Players players_;
};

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
    Lobby lobby(*listening, request);
    while (going_on(request.go_on)) {
        lobby.drop_late();
        std::optional<PlayerEvent> event = listening->receive_any(WAIT_SLICE);
        if (!event) {
            continue;
        }
        if (std::optional<Match> match = lobby.take(std::move(*event))) {
            match->link = std::move(listening);
            return *std::move(match);
        }
    }
    return MatchFailure{"", true};
}

namespace {

// The host of the request's code, through the server; or the host at the address.
std::variant<std::unique_ptr<Link>, std::string, std::monostate>
reach_host(const JoinRequest& request) {
    const GoOn go_on = [&request] { return going_on(request.go_on); };
    if (!request.server.empty()) {
        return Link::join_through(request.server, request.server_port, request.code, SERVER_LIMIT,
                                  go_on);
    }
    return Link::connect(request.host, request.port, ANSWER_LIMIT, go_on);
}

std::string host_text(const JoinRequest& request) {
    return request.server.empty() ? "at " + request.host + ":" + std::to_string(request.port)
                                  : "of code " + request.code;
}

} // namespace

std::variant<Match, MatchFailure> join_match(const JoinRequest& request) {
    const Deadline began = std::chrono::steady_clock::now();
    auto connected = reach_host(request);
    // Through a server, the handshake's time counts from the host reached, however long the
    // pairing and the search for a path took.
    const Deadline until =
        (request.server.empty() ? began : std::chrono::steady_clock::now()) + HANDSHAKE_LIMIT;
    if (auto* failure = std::get_if<std::string>(&connected)) {
        return MatchFailure{*failure};
    }
    if (std::holds_alternative<std::monostate>(connected)) {
        return MatchFailure{"", true};
    }
    Match match;
    match.link = std::get<std::unique_ptr<Link>>(std::move(connected));
    match.role = Role::joiner;
    note_relayed(*match.link);
    Link& link = *match.link;
    Hello hello;
    hello.version = request.version;
    hello.code = request.code;
    hello.delay = static_cast<std::uint8_t>(request.delay.value_or(0));
    hello.end_frame = request.end_frame;
    hello.rollback = static_cast<std::uint8_t>(request.rollback);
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
            return MatchFailure{"the host " + host_text(request) +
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
    // Both bounds are inclusive, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, CODE_LETTERS.size() - 1);
    std::string code;
    for (std::size_t i = 0; i < CODE_LENGTH; ++i) {
        code += CODE_LETTERS[pick(device)];
    }
    return code;
}

namespace {

double frames_of(std::chrono::microseconds time, int speed_percent) {
    const double frame_us = 1e6 / START_FRAMES_PER_SECOND * 100.0 / speed_percent;
    return static_cast<double>(time.count()) / frame_us;
}

} // namespace

int default_delay(std::chrono::microseconds round_trip, int speed_percent) {
    const double frames = std::ceil(frames_of(round_trip, speed_percent));
    return std::clamp(static_cast<int>(frames), 1, MAX_DELAY_FRAMES);
}

int guessing_delay(std::chrono::microseconds round_trip, int speed_percent, int rollback) {
    // The other side's keys come half a round trip late, plus the frame they are sent in,
    // and a lost datagram's are made good a frame later: two of those do not stall.
    const double late = std::ceil(frames_of(round_trip, speed_percent) / 2.0) + 1.0;
    return std::clamp(static_cast<int>(late) + LOSSES_COVERED - rollback, 0, MAX_GUESSING_DELAY);
}

} // namespace klot::session::net
