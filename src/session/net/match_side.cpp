/*
 * Carries one player's side of a networked match, turning local keys, pauses and state checks into
 * messages for the lockstep barrier and the other side's answers into session events. Inputs go
 * out the delay ahead: send_first fills the opening frames, then each run_frame sends one input,
 * waits for the peer's and applies both in an order the two machines share. A pause starts with
 * begin_pause and advances through numbered pause_step calls, in which the sides trade bids until
 * one settles it. Waits that are given up return to the caller, while other stops end the process.
 * finish prints the figures and says goodbye once.
 */
#include "session/net/match_side.h"

#include <cstdio>
#include <cstdlib>

#include "platform/quit_signal.h"
#include "session/key_bindings.h"

namespace klot::session::net {

// Exhaustion wins over waiting keys, which then stay in the vector. Otherwise one key is taken per
// call: with A and B waiting, this bid carries A and B is left for a later one.
PauseBid own_bid(bool exhausted, std::vector<platform::KeyPress>& keys) {
    PauseBid bid;
    if (exhausted) {
        bid.kind = BidKind::exhausted; // the pause has had its time
    } else if (!keys.empty()) {
        bid.kind = BidKind::key;
        bid.press = keys.front();
        keys.erase(keys.begin());
    }
    return bid;
}

namespace {

// How long the goodbye at the end waits to be heard when a signal asks for a quick end.
constexpr std::chrono::milliseconds SIGNALLED_CLOSE{150};
// A frame at the start speed, 60 a second.
constexpr std::chrono::microseconds START_FRAME{16667};
// A pause steps with the other side once a frame; once it has lasted this long, more slowly,
// as a key that ends it then comes no sooner for being asked for often.
constexpr std::chrono::seconds LONG_PAUSE{1};
constexpr std::chrono::milliseconds LONG_PAUSE_STEP{50};

void report(const std::string& line) {
    std::fprintf(stderr, "klot: %s\n", line.c_str());
}

} // namespace

// The returned callback holds session and waiting by reference, so it must not outlive the call
// that asked for it; since is copied. A quit signal is looked at first and marks the session's
// ending before the wait is given up.
GoOn MatchSide::keep_waiting(Session& session, const Waiting& waiting,
                             Clock::time_point since) const {
    return [&session, &waiting, since] {
        if (platform::quit_signalled()) {
            session.ending(EndHow::signal);
            return false;
        }
        return !waiting || waiting(Clock::now() - since);
    };
}

MatchSide::MatchSide(NetplayOptions net, std::function<std::vector<CheckField>()> check_fields)
    : net_(std::move(net)), lockstep_(*net_.lockstep), check_fields_(std::move(check_fields)) {
    // The stall limit follows the match speed: at 200 percent a frame lasts 16667 * 100 / 200 =
    // 8333 microseconds.
    lockstep_.stall_after = START_FRAME * 100 / lockstep_.start().speed_percent;
}

// Must come before the first pause_step of a pause, which names its pause as pauses_ - 1. Clearing
// bid_waits_since_ keeps a wait of the previous pause from being counted in this one.
void MatchSide::begin_pause() {
    ++pauses_;
    pause_began_ = Clock::now();
    bid_waits_since_.reset();
}

// With a delay of 3 this sends frames 0, 1 and 2, and run_frame(0) follows with frame 3. They
// carry no digest, as no frame has been checked yet. With a delay of 0 nothing is sent here.
void MatchSide::send_first(const std::function<OwnInput(std::uint64_t frame)>& own) {
    for (int frame = 0; frame < lockstep_.delay(); ++frame) {
        const auto at = static_cast<std::uint64_t>(frame);
        send_input(at, own(at), std::nullopt);
    }
    own_sent_until_ = static_cast<std::uint64_t>(lockstep_.delay());
}

void MatchSide::send_input(std::uint64_t frame, OwnInput own, std::optional<std::uint64_t> check) {
    FrameInput input;
    input.frame = frame;
    input.keys = std::move(own.keys);
    // The frame limit ends both even where the other side did not know of it.
    const auto& end_frame = lockstep_.start().end_frame;
    input.end = own.end || (end_frame && frame >= *end_frame);
    input.check = check;
    // Our copy is queued before the input is moved away; run_frame takes it from the front, so
    // inputs have to be sent in frame order, one for each frame.
    sent_.push_back(input);
    lockstep_.send(std::move(input));
}

StateCheck MatchSide::take_check(const platform::Framebuffer& screen, std::uint64_t frame) {
    Check check;
    check.frame = frame;
    if (check_fields_) {
        check.fields = check_fields_();
    }
    check.screen = screen_hash(screen);
    return wire_check(check);
}

// Does not return, so callers go on after it as if the wait had succeeded. std::exit does not
// unwind the stack: destructors of the callers' locals do not run, and end_match is the last
// chance to act on the status.
void MatchSide::stop(const MatchStop& stop) {
    report(stop.message);
    if (net_.end_match) {
        net_.end_match(stop.exit_status);
    }
    std::exit(stop.exit_status);
}

// The host's keys come first on both machines. If the host pressed A and the joiner B, the host
// passes (A, B) and the joiner (B, A), and both get A, B; any other rule would let the two games
// drift apart.
std::vector<platform::KeyPress>
MatchSide::in_order(const std::vector<platform::KeyPress>& ours,
                    const std::vector<platform::KeyPress>& theirs) const {
    const bool hosting = lockstep_.role() == Role::host;
    std::vector<platform::KeyPress> keys = hosting ? ours : theirs;
    const auto& second = hosting ? theirs : ours;
    keys.insert(keys.end(), second.begin(), second.end());
    return keys;
}

// Returns true when the match is over for this side, be it by quitting, a wait given up or an
// agreed end.
bool MatchSide::run_frame(Session& session, const platform::Framebuffer& screen,
                          std::uint64_t frame, OwnInput later, const Waiting& waiting) {
    if (net_.before_check) {
        net_.before_check(frame);
    }
    // Its check lines, a signal: as in a game on one machine.
    if (session.deliver_due_events() == platform::Flow::quit) {
        return true;
    }
    StateCheck check = take_check(screen, frame);
    const std::uint64_t digest = check_digest(check);
    // Our check is kept before the wait below, during which the other side's digest of the same
    // frame may arrive to be compared. The digest travels in a later input: with a delay of 3, the
    // one for frame 10 carries the digest of frame 7.
    lockstep_.keep_check(std::move(check));
    send_input(frame + static_cast<std::uint64_t>(lockstep_.delay()), std::move(later), digest);
    auto theirs = lockstep_.wait_frame(frame, keep_waiting(session, waiting, Clock::now()));
    if (auto* stopped = std::get_if<MatchStop>(&theirs)) {
        if (stopped->given_up) {
            return true;
        }
        stop(*stopped);
    }
    const FrameInput& peer = std::get<FrameInput>(theirs);
    // The front of the queue is our input for this very frame, sent the delay earlier; with a
    // delay of 0 it is the one just sent above.
    const FrameInput ours = std::move(sent_.front());
    sent_.pop_front();
    for (const platform::KeyPress& press : in_order(ours.keys, peer.keys)) {
        session.key_down(press, Moment::outside_pause);
    }
    // Both sides' recordings say how it ended, in the words one machine's would use.
    const auto& end_frame = lockstep_.start().end_frame;
    const bool at_limit = end_frame && frame >= *end_frame;
    if (!at_limit && !ours.end && !peer.end) {
        return false;
    }
    // The limit is asked first because send_input also sets end on inputs at the limit, which
    // would otherwise be taken for a script's end.
    session.ending(at_limit ? EndHow::frames : EndHow::script);
    lockstep_.ends_at(frame);
    return true;
}

// Returns nothing when neither bid settled the pause, and the caller then tries the next step.
// Both sides judge the same pair of bids, so they leave the pause at the same step.
std::optional<platform::WaitEnd> MatchSide::pause_step(Session& session, std::uint64_t frame,
                                                       std::uint32_t step, PauseBid ours,
                                                       bool timed, const Waiting& waiting) {
    ours.pause = pauses_ - 1;
    ours.step = step;
    // The wait shown to the player counts from the first real bid of the pause, not from the
    // current step.
    if (ours.kind != BidKind::none && !bid_waits_since_) {
        bid_waits_since_ = Clock::now();
    }
    const Clock::time_point since = bid_waits_since_.value_or(Clock::now());
    const GoOn go_on = keep_waiting(session, waiting, since);
    std::optional<MatchStop> stopped;
    // Step 0 has no earlier step of this pause to be paced from. Later steps start a frame after
    // the last one began, or 50 ms after it once the pause has lasted over a second.
    if (step > 0) {
        // A step that settled nothing is not repeated at once: no pause spins.
        const bool long_pause = Clock::now() - pause_began_ > LONG_PAUSE;
        stopped = lockstep_.rest_until(
            step_began_ + (long_pause ? Clock::duration{LONG_PAUSE_STEP} : START_FRAME), frame,
            go_on);
    }
    step_began_ = Clock::now();
    // Only a placeholder: the bid is read further down only if wait_bid delivered one, since each
    // stop leaves the function or the process first.
    std::variant<PauseBid, MatchStop> answer = MatchStop{};
    if (!stopped) {
        lockstep_.send(ours);
        answer = lockstep_.wait_bid(ours.pause, step, frame, go_on);
        if (auto* stop_now = std::get_if<MatchStop>(&answer)) {
            stopped = *stop_now;
        }
    }
    if (stopped) {
        if (stopped->given_up) {
            return platform::WaitEnd::quit;
        }
        stop(*stopped);
    }
    const PauseBid& theirs = std::get<PauseBid>(answer);
    // Both sides must have run out: if just one has, the other may still press a key, and the
    // steps go on.
    const bool exhausted = ours.kind == BidKind::exhausted && theirs.kind == BidKind::exhausted;
    const bool plays_on =
        ours.kind == BidKind::key || theirs.kind == BidKind::key || (exhausted && timed);
    if (guesses() && plays_on) {
        if (auto held = hold_until_heard(frame, go_on)) {
            return held;
        }
    }
    std::vector<platform::KeyPress> ours_pressed;
    std::vector<platform::KeyPress> theirs_pressed;
    if (ours.kind == BidKind::key) {
        ours_pressed.push_back(ours.press);
    }
    if (theirs.kind == BidKind::key) {
        theirs_pressed.push_back(theirs.press);
    }
    const std::vector<platform::KeyPress> keys = in_order(ours_pressed, theirs_pressed);
    if (!keys.empty()) {
        // The first ends the pause; the other side's, pressed at once, waits in the queue.
        session.key_down(keys.front(), Moment::in_pause);
        for (std::size_t i = 1; i < keys.size(); ++i) {
            session.key_down(keys[i], Moment::outside_pause);
        }
        return platform::WaitEnd::key_down;
    }
    if (exhausted) {
        // No key will ever come from either side.
        return timed ? platform::WaitEnd::timeout : platform::WaitEnd::quit;
    }
    return std::nullopt;
}

// Counted from the start of the step, so time already spent waiting for the bid is not added: with
// a round trip of 80 ms and an answer after 30 ms, about 10 ms are left to rest. Nothing comes
// back when the pause may end as planned.
std::optional<platform::WaitEnd> MatchSide::hold_until_heard(std::uint64_t frame,
                                                             const GoOn& go_on) {
    // The other side hears of the end when this step's bid reaches it: leaving sooner would
    // put this side a one-way trip ahead of the other's keys, more than it may guess.
    if (std::optional<MatchStop> stopped =
            lockstep_.rest_until(step_began_ + round_trip() / 2, frame, go_on)) {
        if (stopped->given_up) {
            return platform::WaitEnd::quit;
        }
        stop(*stopped);
    }
    return std::nullopt;
}

void MatchSide::rest_until(Clock::time_point until, std::uint64_t frame) {
    if (std::optional<MatchStop> stopped = lockstep_.rest_until(until, frame)) {
        stop(*stopped);
    }
}

// Later calls do nothing, so the figures and the goodbye go out once. Rates fall back to 0 when no
// time has passed.
void MatchSide::finish(std::uint64_t frames, EndHow how) {
    if (finished_) {
        return;
    }
    finished_ = true;
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    const WaitFigures& figures = lockstep_.figures();
    const double minutes = seconds / 60.0;
    const auto per_second = [seconds](std::uint64_t bytes) {
        return seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds) : 0;
    };
    char line[256];
    std::snprintf(line, sizeof line,
                  "match over at frame %llu after %.1f s: input delay %d, %llu stalls (%.1f a "
                  "minute), longest wait %lld ms; %llu bytes/s sent, %llu received",
                  static_cast<unsigned long long>(frames), seconds, lockstep_.delay(),
                  static_cast<unsigned long long>(figures.stalls),
                  minutes > 0 ? static_cast<double>(figures.stalls) / minutes : 0.0,
                  static_cast<long long>(figures.longest.count() / 1000),
                  static_cast<unsigned long long>(per_second(lockstep_.link().bytes_sent())),
                  static_cast<unsigned long long>(per_second(lockstep_.link().bytes_received())));
    // Copied out because the buffer is used again for the guessing figures.
    std::string figures_line = line;
    if (guesses()) {
        std::snprintf(line, sizeof line,
                      "; guessing up to %d frames ahead, %llu frames played again (%.1f a second)",
                      static_cast<int>(lockstep_.start().rollback),
                      static_cast<unsigned long long>(played_again_),
                      seconds > 0 ? static_cast<double>(played_again_) / seconds : 0.0);
        figures_line += line;
    }
    report(figures_line);
    // A signal asks for a quick end: the goodbye goes out, with little wait for its answer.
    const std::optional<std::uint64_t> game_end =
        how == EndHow::game ? std::optional<std::uint64_t>{frames} : std::nullopt;
    lockstep_.close(game_end, platform::quit_signalled() ? SIGNALLED_CLOSE : Link::CLOSE_WAIT);
}

// Either paddle's keys steer this side's own paddle: a joiner pressing left_up gets right_up, and
// a host pressing right_down gets left_down. Other presses, and those without an entry, pass
// unchanged.
platform::KeyPress own_paddle_key(const platform::KeyPress& press, Role role) {
    if (!press.entry) {
        return press;
    }
    const bool hosting = role == Role::host;
    const PaddleAction up = hosting ? PaddleAction::left_up : PaddleAction::right_up;
    const PaddleAction down = hosting ? PaddleAction::left_down : PaddleAction::right_down;
    const platform::Key key = *press.entry;
    if (key == game_key(PaddleAction::left_up) || key == game_key(PaddleAction::right_up)) {
        return platform::KeyPress{game_key(up)};
    }
    if (key == game_key(PaddleAction::left_down) || key == game_key(PaddleAction::right_down)) {
        return platform::KeyPress{game_key(down)};
    }
    return press;
}

} // namespace klot::session::net
