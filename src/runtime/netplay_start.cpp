/*
 * Turns the options of a networked run into a match, and a match into a platform to play it on.
 * make_match serves the command line and StartNetplay the start screen; both build their requests
 * with host_request or join_request and both end in a NetMatch. That NetMatch holds either a
 * finished lockstep or, for a host in a window, an await function that is run later.
 * make_networked_host then takes it and wires it to the headless or the window backend. A host's
 * port is opened before its code is printed, and the code is printed before the wait begins.
 */
#include "runtime/netplay_start.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backends/backends.h"
#include "game/game_state.h"
#include "platform/quit_signal.h"
#include "runtime/check_fields.h"
#include "runtime/settings.h"
#include "runtime/window_loader.h"
#include "services/tone_pause_end.h"
#include "session/net/match_side.h"
#include "session/script.h"
#include "session/session.h"

namespace klot::runtime {

namespace {

namespace net = session::net;

// A test's fault: "FRAME:FIELD" in this variable adds 1 to that field of this side's state
// just before the check of that frame, so that the two sides part there.
constexpr const char* FAULT_VARIABLE = "KLOT_NETPLAY_FAULT";

// read_fault returns one of these only once member is set, so whoever holds a Fault can use member
// without a null check.
struct Fault {
    std::uint64_t frame = 0;
    game::Real game::GameState::*member = nullptr;
};

// Splits at the first colon: "120:NAME" gives frame 120 and looks NAME up in REAL_FIELDS. Without
// a colon, with a bad number or with an unknown name there is no fault.
std::optional<Fault> read_fault(std::string_view text) {
    const std::size_t colon = text.find(':');
    Fault fault;
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view frame = text.substr(0, colon);
    // The whole text before the colon must be digits. For "12x" the parse stops at x, short of the
    // end, and is refused; an empty number, a sign or a number too large for 64 bits fails as
    // well.
    auto [end, failure] = std::from_chars(frame.data(), frame.data() + frame.size(), fault.frame);
    if (failure != std::errc{} || end != frame.data() + frame.size()) {
        return std::nullopt;
    }
    // The name must match exactly, with nothing before or after it.
    for (const game::RealField& field : game::REAL_FIELDS) {
        if (text.substr(colon + 1) == field.name) {
            fault.member = field.member;
            return fault;
        }
    }
    return std::nullopt;
}

// The names of the check's fields, which stay the same through the match.
std::vector<std::string> check_field_names() {
    // Only the names are taken from this check, so a default game state serves as well as the
    // running one.
    session::Check check;
    check.fields = check_fields(game::GameState{});
    return net::field_names(check);
}

void print_listening(std::uint16_t port, const std::string& code) {
    std::fprintf(stderr,
                 "klot: hosting a match on port %u, match code %s\n"
                 "klot: the other player joins with: klot --join THIS_HOST:%u --code %s\n",
                 static_cast<unsigned>(port), code.c_str(), static_cast<unsigned>(port),
                 code.c_str());
    // Flushed at once because the wait for the joiner may follow, and the player needs the code
    // during that wait.
    std::fflush(stderr);
}

std::string server_text(const Options& options) {
    return options.server_host + ":" + std::to_string(options.server_port);
}

// The joiner's command here names the server and the code, not this host's address. The lifetime
// is cut to whole minutes: 600 seconds print as 10, 90 seconds as 1.
void print_offered(std::uint16_t port, const net::Granted& granted, const Options& options) {
    const std::string& code = granted.code;
    std::fprintf(stderr,
                 "klot: hosting a match on port %u through %s, match code %s (good for %u "
                 "minutes)\n"
                 "klot: the other player joins with: klot --server %s --join %s\n",
                 static_cast<unsigned>(port), server_text(options).c_str(), code.c_str(),
                 static_cast<unsigned>(granted.lifetime_seconds / 60), server_text(options).c_str(),
                 code.c_str());
    std::fflush(stderr);
}

// The code the options' match server gives this host, or why not (empty when a quit signal
// ended the wait).
std::variant<net::Granted, std::string> offered_code(net::Link& link, const Options& options) {
    constexpr std::chrono::milliseconds LIMIT{5000};
    // The callback turns false on a quit signal, so the wait for the server can end before LIMIT,
    // which is five seconds.
    auto offered = link.offer_through(options.server_host, options.server_port, LIMIT,
                                      [] { return !platform::quit_signalled(); });
    if (auto* granted = std::get_if<net::Granted>(&offered)) {
        return std::move(*granted);
    }
    if (auto* failure = std::get_if<std::string>(&offered)) {
        return std::move(*failure);
    }
    return std::string{};
}

// The code a match server gives this host; nothing when it gave none (its line printed) or
// a quit signal ended the wait.
std::variant<std::string, int> offer_through_server(net::Link& link, const Options& options) {
    const auto offered = offered_code(link, options);
    if (const auto* failure = std::get_if<std::string>(&offered)) {
        // An empty reason means a quit, not a fault. It goes on as an empty code with no line
        // printed, and make_match then ends the run without the no-match exit status.
        if (failure->empty()) {
            return std::string{};
        }
        std::fprintf(stderr, "klot: %s\n", failure->c_str());
        return net::NO_MATCH_EXIT_STATUS;
    }
    const auto& granted = std::get<net::Granted>(offered);
    print_offered(link.port(), granted, options);
    return granted.code;
}

// The host fixes these for both: a joiner's own, where they differ, is named as not used.
void note_host_terms(const Options& options, const net::Start& start) {
    // A line is printed only for an option the player gave and the host's terms overrule: --speed
    // 120 against a host at 100 is named, --speed 100 or no --speed is not.
    if (options.speed_given && options.speed_percent != start.speed_percent) {
        std::fprintf(stderr, "klot: the match runs at the host's speed, %u%%, not --speed %d\n",
                     static_cast<unsigned>(start.speed_percent), options.speed_percent);
    }
    if (options.input_delay && *options.input_delay != start.delay) {
        std::fprintf(stderr, "klot: the host set the input delay to %u; --delay %d is not used\n",
                     static_cast<unsigned>(start.delay), *options.input_delay);
    }
    if (options.rollback && *options.rollback != start.rollback) {
        std::fprintf(stderr,
                     "klot: the match guesses up to %u frames ahead; --rollback %d is not "
                     "used\n",
                     static_cast<unsigned>(start.rollback), *options.rollback);
    }
    // Clocks are compared as formatted text, so two that print alike count as the same and the
    // line never shows two equal clocks.
    const std::string host_clock = session::format_clock(start.clock);
    if (options.clock && session::format_clock(*options.clock) != host_clock) {
        std::fprintf(stderr, "klot: the host's clock %s seeds the match; --clock %s is not used\n",
                     host_clock.c_str(), session::format_clock(*options.clock).c_str());
    }
}

// How far ahead of the other side's keys this side guesses at most; 0 plays in lockstep.
int own_rollback(const Options& options) {
    // A window run passes the number through window_rollback, whether it was asked for or is the
    // default; other runs use it as it is.
    const int asked = options.rollback.value_or(net::DEFAULT_ROLLBACK_FRAMES);
    return options.display == Display::window ? window_rollback(asked) : asked;
}

std::string own_version() {
    // Skips the program's name and the one character after it, then keeps the rest of the first
    // line. This relies on version_text starting with PROGRAM_NAME.
    const std::string version = version_text().substr(PROGRAM_NAME.size() + 1);
    return version.substr(0, version.find('\n'));
}

// The match the handshake made, with the terms both sides play by.
NetMatch match_made(net::Match match) {
    NetMatch made;
    // The terms are read from match.start before the next line moves match away.
    made.terms = {static_cast<int>(match.start.speed_percent), match.start.clock};
    made.lockstep = std::make_shared<net::Lockstep>(std::move(match), check_field_names());
    return made;
}

// The match the handshake made, with its terms; or how the run goes on.
std::variant<NetMatch, int> started(std::variant<net::Match, net::MatchFailure> made,
                                    Options& options) {
    if (auto* failure = std::get_if<net::MatchFailure>(&made)) {
        if (failure->given_up) {
            // As a signal ends a game: at the first frame, with every output asked for.
            options.net_role = NetRole::none;
            options.display = Display::headless;
            options.max_frames = 0;
            // With neither lockstep nor await set, made() is false, which tells the caller that
            // this is a quit and not a match.
            return NetMatch{};
        }
        std::fprintf(stderr, "klot: %s\n", failure->message.c_str());
        return net::NO_MATCH_EXIT_STATUS;
    }
    net::Match& match = std::get<net::Match>(made);
    // A host's own terms are the ones in force, so only a joiner can have options that go unused.
    if (options.net_role == NetRole::join) {
        note_host_terms(options, match.start);
    }
    return match_made(std::move(match));
}

// A host whose port is open: waits for its joiner now, or in its window once that is open.
std::variant<NetMatch, int> host(std::unique_ptr<net::Link> link, const net::HostRequest& request,
                                 Options& options) {
    // Outside a window nothing needs to be drawn meanwhile, so this call blocks until the
    // handshake ends.
    if (options.display != Display::window) {
        return started(net::await_joiner(std::move(link), request), options);
    }
    NetMatch pending;
    pending.terms = {options.speed_percent, request.clock}; // its own: known before any joiner
    pending.waiting_note = "waiting for the other player: code " + request.code + ", port " +
                           std::to_string(link->port());
    // std::function needs a target that can be copied and a unique_ptr cannot be, so the link sits
    // behind a shared_ptr. The first await moves the link out, so a pending match can be awaited
    // once.
    auto listening = std::make_shared<std::unique_ptr<net::Link>>(std::move(link));
    // The request is captured by value because this function outlives the caller's. A failure and
    // a given-up wait both come back as null; a caller that must tell them apart has to watch
    // go_on itself.
    pending.await = [request, listening](const net::GoOn& go_on) {
        net::HostRequest asked = request;
        asked.go_on = go_on;
        auto made = net::await_joiner(std::move(*listening), asked);
        auto* match = std::get_if<net::Match>(&made);
        return match != nullptr
                   ? std::make_shared<net::Lockstep>(std::move(*match), check_field_names())
                   : nullptr;
    };
    return pending;
}

// Each call makes a new match code, which is replaced when a match server grants one. Without
// --clock the local time of day is fixed here, once, so both sides get the same one.
net::HostRequest host_request(const Options& options) {
    net::HostRequest request;
    request.port = options.net_port;
    request.code = net::make_match_code();
    request.version = own_version();
    request.delay = options.input_delay;
    request.rollback = own_rollback(options);
    request.speed_percent = options.speed_percent;
    request.clock = options.clock ? *options.clock : session::local_time_of_day();
    request.end_frame = options.max_frames;
    return request;
}

// Speed and clock are left out because the host decides them; they come back in the match's start.
net::JoinRequest join_request(const Options& options) {
    net::JoinRequest request;
    request.host = options.join_host;
    request.port = options.net_port;
    request.code = options.match_code;
    request.server = options.server_host;
    request.server_port = options.server_port;
    request.version = own_version();
    request.delay = options.input_delay;
    request.rollback = own_rollback(options);
    request.end_frame = options.max_frames;
    return request;
}

// The start screen hosts on the port its settings name, --host's by default.
static_assert(DEFAULT_HOST_PORT == net::DEFAULT_PORT);

} // namespace

// The fault variable is checked before any port is opened or host contacted, so a mistyped one
// ends the run with a usage error rather than partway into a match.
std::variant<NetMatch, int> make_match(Options& options) {
    if (const char* fault = std::getenv(FAULT_VARIABLE); fault != nullptr && !read_fault(fault)) {
        std::fprintf(stderr, "klot: %s must be FRAME:FIELD, not '%s'\n", FAULT_VARIABLE, fault);
        return USAGE_EXIT_STATUS;
    }
    if (options.net_role == NetRole::host) {
        net::HostRequest request = host_request(options);
        auto listened = net::Link::listen(request.port);
        if (auto* failure = std::get_if<std::string>(&listened)) {
            std::fprintf(stderr, "klot: %s\n", failure->c_str());
            return net::NO_MATCH_EXIT_STATUS;
        }
        auto link = std::get<std::unique_ptr<net::Link>>(std::move(listened));
        if (options.server_host.empty()) {
            print_listening(link->port(), request.code);
        } else {
            auto offered = offer_through_server(*link, options);
            if (const int* status = std::get_if<int>(&offered)) {
                return *status;
            }
            // The server's code replaces the one host_request made, since that is the code the
            // joiner was told to use.
            request.code = std::get<std::string>(offered);
            if (request.code.empty()) {
                // An empty message with given_up set sends the quit through started, which turns
                // the options into a headless run of zero frames.
                return started(net::MatchFailure{"", true}, options);
            }
        }
        return host(std::move(link), request, options);
    }
    return started(net::join_match(join_request(options)), options);
}

// options_ is never changed after this. Each start works on a copy, so a failed try leaves no
// role, port or code behind for the next.
StartNetplay::StartNetplay(Options options, std::uint16_t host_port)
    : options_(std::move(options)), host_port_(host_port) {}

// Opens the port and returns without waiting, so the screen can show the code; the first value is
// false because no match is made yet. This holds only when the options ask for the window display,
// since host would otherwise wait here for the joiner.
backends::NetStart StartNetplay::open_host() {
    Options options = options_;
    options.net_role = NetRole::host;
    options.net_port = host_port_;
    net::HostRequest request = host_request(options);
    auto listened = net::Link::listen(request.port);
    if (auto* failure = std::get_if<std::string>(&listened)) {
        return {false, "", 0, *failure};
    }
    auto link = std::get<std::unique_ptr<net::Link>>(std::move(listened));
    const std::uint16_t port = link->port();
    if (options.server_host.empty()) {
        print_listening(port, request.code);
    } else {
        const auto offered = offered_code(*link, options);
        if (const auto* failure = std::get_if<std::string>(&offered)) {
            return {false, "", 0, *failure};
        }
        request.code = std::get<net::Granted>(offered).code;
        print_offered(port, std::get<net::Granted>(offered), options);
    }
    pending_ = std::get<NetMatch>(host(std::move(link), request, options));
    match_options_ = options;
    return {false, request.code, port, ""};
}

// Needs a successful open_host before it, as pending_.await is empty otherwise. given_up stays set
// once go_on has said no, and that is what separates an ended wait, which has no message, from a
// failed one.
backends::NetStart StartNetplay::await_joiner(const net::GoOn& go_on) {
    bool given_up = false;
    auto lockstep = pending_.await([&] {
        given_up = given_up || !go_on();
        return !given_up;
    });
    // The terms are copied before pending_ is cleared; clearing it also drops the used await
    // function and its hold on the link.
    made_.terms = pending_.terms;
    pending_ = {};
    if (!lockstep) {
        return {false, "", 0, given_up ? "" : "the wait for the other player failed"};
    }
    made_.lockstep = std::move(lockstep);
    return {true, "", 0, ""};
}

// Blocks until the handshake ends or go_on gives it up. made_ and match_options_ change only on
// success.
backends::NetStart StartNetplay::join(const std::string& address, const std::string& code,
                                      const net::GoOn& go_on) {
    Options options = options_;
    options.net_role = NetRole::join;
    options.net_port = net::DEFAULT_PORT;
    options.match_code = code;
    // Through a match server the code alone finds the host.
    const bool by_code = !options.server_host.empty() && address.empty();
    // With a server and no address the parse is skipped. An address that is given is parsed even
    // when a server is set, and its port takes the place of the default.
    if (!by_code && !read_server_address(address, options.join_host, options.net_port)) {
        return {false, "", 0, "the address is a host's name or address, and ':' and a port"};
    }
    if (!options.server_host.empty()) {
        // An empty result marks a code that cannot be a server's, so it is refused before anything
        // is sent. Without a server the code goes out as typed.
        options.match_code = net::normal_server_code(code);
        if (options.match_code.empty()) {
            return {false, "", 0, "the code is the seven letters and digits the host shows"};
        }
    }
    net::JoinRequest request = join_request(options);
    request.go_on = go_on;
    auto made = net::join_match(request);
    if (auto* failure = std::get_if<net::MatchFailure>(&made)) {
        return {false, "", 0, failure->message};
    }
    // Has to come before the match is moved into match_made on the next line.
    note_host_terms(options, std::get<net::Match>(made).start);
    made_ = match_made(std::move(std::get<net::Match>(made)));
    match_options_ = options;
    return {true, "", 0, ""};
}

std::variant<std::unique_ptr<platform::Platform>, std::string>
make_networked_host(session::BackendOptions backend, NetMatch match, const Options& options,
                    Run& run) {
    net::NetplayOptions net;
    net.lockstep = std::move(match.lockstep);
    if (const char* variable = std::getenv(FAULT_VARIABLE)) {
        if (std::optional<Fault> fault = read_fault(variable)) {
            // The fault is captured by value but run by reference, so run must outlive the
            // platform returned here.
            net.before_check = [fault = *fault, &run](std::uint64_t frame) {
                if (frame == fault.frame) {
                    run.game_state().*fault.member += 1.0f;
                }
            };
        }
    }
    // Throwing leaves the game loop from wherever the match ends and carries the exit status with
    // it.
    net.end_match = [](int exit_status) { throw services::ProgramEnded{exit_status}; };
    net.real_time = options.real_time;
    // This branch never looks at match.await; host has already waited for the joiner when the
    // display is not a window, so the lockstep is set.
    if (options.display == Display::headless) {
        return backends::make_netplay_platform(backend, net);
    }
    if (match.await) {
        backend.awaiting_note = match.waiting_note;
        // check_fields is copied into the closure because backend itself is moved away below. The
        // lambda is mutable since it fills in net.lockstep when the joiner arrives; null tells the
        // window that no match came.
        backend.await_match = [await = match.await, net,
                               check_fields =
                                   backend.session.check_fields](const net::GoOn& go_on) mutable {
            net.lockstep = await(go_on);
            return net.lockstep ? std::make_shared<net::MatchSide>(net, check_fields) : nullptr;
        };
    } else {
        backend.match =
            std::make_shared<net::MatchSide>(std::move(net), backend.session.check_fields);
    }
    return load_window_platform(std::move(backend));
}

} // namespace klot::runtime
