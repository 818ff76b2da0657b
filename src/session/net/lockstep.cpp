#include "session/net/lockstep.h"

#include <algorithm>
#include <thread>

namespace klot::session::net {

namespace {

constexpr std::chrono::milliseconds WAIT_SLICE{50};
// A peer that follows the barrier is never further ahead in a pause than a step or two.
constexpr std::size_t MAX_BIDS_AHEAD = 4;
// How many inputs are remembered after they came, to compare the later copy with: a resent
// copy can lag by as long as the link waits before it gives up (4 s, 2,400 frames at 600 a
// second).
constexpr std::size_t KEPT_COPIES = 4096;
// A side that waits sends its inputs again this often, in case they were lost.
constexpr std::chrono::milliseconds RESEND_AFTER{50};
// How long a side that found the digests of a frame different waits for the other's fields.
constexpr std::chrono::milliseconds FIELDS_WAIT{2000};
// How long a side that ends waits for the other to say it has this side's last inputs.
constexpr std::chrono::milliseconds LAST_INPUTS_WAIT{1000};

// Each input carries the digest of its check in the first datagrams that hold it, and goes
// on without it until the other side says it came.
constexpr std::size_t DIGEST_SENDS = 2;

// A digest of an input's keys and end: enough to tell a faithful copy from another input.
std::uint64_t digest(FrameInput input) {
    input.check.reset(); // a copy may come with the check's digest or without it
    std::uint64_t hash = 14695981039346656037ULL;
    for (std::uint8_t byte : encode(Inputs{0, {input}})) {
        hash = (hash ^ byte) * 1099511628211ULL;
    }
    return hash;
}

std::string frame_text(std::uint64_t frame) {
    return "frame " + std::to_string(frame);
}

MatchStop lost(std::uint64_t frame) {
    return {LOST_EXIT_STATUS, "connection to the other player lost at " + frame_text(frame)};
}

} // namespace

Lockstep::Lockstep(Match match, std::vector<std::string> field_names)
    : link_(std::move(match.link)), role_(match.role), start_(match.start),
      round_trip_(match.round_trip), field_names_(std::move(field_names)) {}

void Lockstep::send(FrameInput input) {
    sent_until_ = input.frame + 1;
    unacked_.push_back(std::move(input));
    send_inputs();
}

void Lockstep::send(const PauseBid& bid) {
    link_->send(bid);
    link_->send_quick(bid); // a bid lost would hold both sides for a resend's round trip
    last_sent_bid_ = bid;
}

void Lockstep::send_inputs() {
    // Every input the other side has not said it took goes again, in one datagram that is
    // neither resent nor held in order: one lost is made good by the next.
    Inputs inputs{next_frame_, {}};
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < unacked_.size() && inputs.inputs.size() < MAX_INPUTS_PER_MESSAGE;
         ++i) {
        FrameInput input = unacked_[i];
        if (i + DIGEST_SENDS < unacked_.size()) {
            input.check.reset();
        }
        bytes += 1 + 3 * input.keys.size() + (input.check ? 8 : 0);
        if (bytes > INPUTS_MESSAGE_BUDGET) {
            break; // the rest go once the first are taken
        }
        inputs.inputs.push_back(std::move(input));
    }
    link_->send_quick(inputs);
    last_quick_ = std::chrono::steady_clock::now();
}

void Lockstep::resend_while_waiting() {
    if (std::chrono::steady_clock::now() - last_quick_ < RESEND_AFTER) {
        return;
    }
    send_inputs();
    if (last_sent_bid_) {
        link_->send_quick(*last_sent_bid_);
    }
}

void Lockstep::keep_check(StateCheck check) {
    while (!checks_.empty() && checks_.back().frame >= check.frame) {
        checks_.pop_back();
    }
    checks_.push_back(std::move(check));
    // A difference is found a lead after its frame; the other side's fields come later.
    while (checks_.size() > 2 * static_cast<std::size_t>(lead()) + 2) {
        checks_.pop_front();
    }
}

MatchStop Lockstep::malformed(const std::string& reason, std::uint64_t frame) const {
    return {MALFORMED_EXIT_STATUS, "the other player sent a malformed message (" + reason +
                                       "); the match ends at " + frame_text(frame)};
}

const StateCheck* Lockstep::own_check(std::uint64_t frame) const {
    const auto ours = std::find_if(checks_.begin(), checks_.end(),
                                   [&](const StateCheck& check) { return check.frame == frame; });
    return ours == checks_.end() ? nullptr : &*ours;
}

std::optional<MatchStop> Lockstep::compare(const FrameInput& theirs) {
    return compare_check(theirs.frame - static_cast<std::uint64_t>(lead()), *theirs.check,
                         theirs.frame);
}

std::optional<MatchStop> Lockstep::compare_check(std::uint64_t checked, std::uint64_t digest,
                                                 std::uint64_t frame) {
    const StateCheck* ours = own_check(checked);
    compared_ = true;
    last_compared_ = std::max(last_compared_, checked + static_cast<std::uint64_t>(lead()));
    if (ours == nullptr || check_digest(*ours) == digest) {
        return std::nullopt;
    }
    // Both sides find the difference: each sends its fields and names those that differ.
    link_->send(*ours);
    const auto until = std::chrono::steady_clock::now() + FIELDS_WAIT;
    while (!(their_check_ && their_check_->frame == checked) &&
           std::chrono::steady_clock::now() < until) {
        if (auto stop = take_in(frame, WAIT_SLICE)) {
            if (stop->exit_status != LOST_EXIT_STATUS) {
                return stop;
            }
            break; // it may have named them and gone
        }
    }
    const std::string how = their_check_ && their_check_->frame == checked
                                ? describe_difference(*ours, *their_check_, field_names_)
                                : std::string{"the checks differ"};
    return MatchStop{OUT_OF_SYNC_EXIT_STATUS, "out of sync at " + frame_text(checked) + ": " + how};
}

std::optional<MatchStop> Lockstep::take_check(StateCheck check, std::uint64_t frame) {
    if (check.values.size() != field_names_.size()) {
        return malformed("a check of " + std::to_string(check.values.size()) + " fields, not " +
                             std::to_string(field_names_.size()),
                         frame);
    }
    their_check_ = std::move(check);
    return std::nullopt;
}

std::optional<MatchStop> Lockstep::check_fields_of(const FrameInput& input,
                                                   std::uint64_t frame) const {
    if (input.frame < static_cast<std::uint64_t>(lead()) && input.check) {
        return malformed("a check too early", frame);
    }
    return std::nullopt;
}

std::optional<MatchStop> Lockstep::take_inputs(Inputs inputs, std::uint64_t frame) {
    if (inputs.taken > sent_until_) {
        return malformed("frames up to " + std::to_string(inputs.taken) + " taken, of " +
                             std::to_string(sent_until_) + " sent",
                         frame);
    }
    while (!unacked_.empty() && unacked_.front().frame < inputs.taken) {
        unacked_.pop_front();
    }
    for (FrameInput& input : inputs.inputs) {
        if (auto stop = take_frame(std::move(input), frame)) {
            return stop;
        }
    }
    return std::nullopt;
}

void Lockstep::take_late_digest(const FrameInput& input) {
    for (FrameInput& waiting : frames_) {
        if (waiting.frame == input.frame) {
            if (!waiting.check) {
                waiting.check = input.check; // its earlier copies came without it
            }
            return;
        }
    }
    if (input.frame > last_compared_ || !compared_) {
        late_.push_back(input); // its frame ran before the digest came: compared before the next
    }
}

void Lockstep::accept(FrameInput input) {
    ++next_frame_;
    taken_.push_back(digest(input));
    if (taken_.size() > KEPT_COPIES) {
        taken_.pop_front();
    }
    frames_.push_back(std::move(input));
}

std::uint64_t Lockstep::furthest_input(std::uint64_t frame) const {
    // A peer that keeps to the barrier is at most a delay ahead (and the frames it guesses),
    // and sends a delay ahead.
    return frame + 2 * static_cast<std::uint64_t>(lead()) + 1;
}

std::optional<MatchStop> Lockstep::take_frame(FrameInput input, std::uint64_t frame) {
    const std::string which = "input for " + frame_text(input.frame);
    if (input.frame < next_frame_) {
        // An input comes again until the other side hears that it came: the same each time.
        const std::uint64_t back = next_frame_ - input.frame;
        if (back > taken_.size()) {
            return malformed(which + ", in the past of " + frame_text(next_frame_), frame);
        }
        if (taken_[taken_.size() - back] != digest(input)) {
            return malformed(which + " again, and not the same", frame);
        }
        if (input.check) {
            take_late_digest(input);
        }
        return std::nullopt;
    }
    if (input.frame > furthest_input(frame)) {
        return malformed(which + ", far ahead of " + frame_text(frame), frame);
    }
    if (auto stop = check_fields_of(input, frame)) {
        return stop;
    }
    if (input.frame > next_frame_) {
        // A later datagram overtook one that was lost: it waits for the frames before it.
        const auto [at, fresh] = early_.emplace(input.frame, input);
        if (!fresh && digest(at->second) != digest(input)) {
            return malformed(which + " again, and not the same", frame);
        }
        if (!at->second.check) {
            at->second.check = input.check;
        }
        return std::nullopt;
    }
    accept(std::move(input));
    while (!early_.empty() && early_.begin()->first == next_frame_) {
        accept(std::move(early_.begin()->second));
        early_.erase(early_.begin());
    }
    return std::nullopt;
}

std::optional<MatchStop> Lockstep::take_bid(const PauseBid& bid) {
    const bool copy =
        last_bid_ && (bid.pause < last_bid_->first ||
                      (bid.pause == last_bid_->first && bid.step <= last_bid_->second));
    if (copy) {
        return std::nullopt; // each bid comes twice, reliably and quickly
    }
    const bool in_order =
        last_bid_ ? (bid.pause == last_bid_->first && bid.step == last_bid_->second + 1) ||
                        (bid.pause == last_bid_->first + 1 && bid.step == 0)
                  : bid.pause == 0 && bid.step == 0;
    if (!in_order || bids_.size() >= MAX_BIDS_AHEAD) {
        return MatchStop{MALFORMED_EXIT_STATUS, ""}; // worded by the caller, which knows the frame
    }
    last_bid_ = {bid.pause, bid.step};
    bids_.push_back(bid);
    return std::nullopt;
}

std::optional<MatchStop> Lockstep::take_in(std::uint64_t frame, std::chrono::milliseconds limit) {
    Received got = link_->receive(limit);
    if (std::holds_alternative<Silence>(got)) {
        return std::nullopt;
    }
    if (std::holds_alternative<Closed>(got)) {
        gone_ = true;
        return lost(frame);
    }
    if (auto* bad = std::get_if<Malformed>(&got)) {
        return malformed(bad->reason, frame);
    }
    Message& message = std::get<Message>(got);
    if (auto* inputs = std::get_if<Inputs>(&message)) {
        return take_inputs(std::move(*inputs), frame);
    }
    if (auto* check = std::get_if<StateCheck>(&message)) {
        return take_check(std::move(*check), frame);
    }
    if (auto* bid = std::get_if<PauseBid>(&message)) {
        if (take_bid(*bid)) {
            return malformed("step " + std::to_string(bid->step) + " of pause " +
                                 std::to_string(bid->pause) + " out of turn",
                             frame);
        }
        return std::nullopt;
    }
    if (auto* refuse = std::get_if<Refuse>(&message)) {
        // Refusing the terms comes before the first input; later, a refusal is out of place.
        if (next_frame_ > 0 || !early_.empty()) {
            return malformed("a refusal during the match", frame);
        }
        return MatchStop{NO_MATCH_EXIT_STATUS,
                         "the other player refused the match: " + describe(refuse->reason)};
    }
    return malformed("a handshake message during the match", frame);
}

void Lockstep::count_wait(std::chrono::steady_clock::duration waited) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(waited);
    figures_.longest = std::max(figures_.longest, us);
    if (us > stall_after) {
        ++figures_.stalls;
    }
}

std::variant<FrameInput, MatchStop> Lockstep::wait_frame(std::uint64_t frame, const GoOn& go_on) {
    const auto began = std::chrono::steady_clock::now();
    if (auto stop = compare_late()) {
        return *stop;
    }
    while (frames_.empty()) {
        std::optional<MatchStop> stop = gone_ ? lost(frame) : take_in(frame, WAIT_SLICE);
        if (!stop && frames_.empty()) {
            resend_while_waiting(); // ours may be what the other side waits for
            if (go_on && !go_on()) {
                stop = MatchStop{0, "", true};
            }
        }
        if (stop) {
            count_wait(std::chrono::steady_clock::now() - began); // a stall that ended the match
            return *stop;
        }
    }
    count_wait(std::chrono::steady_clock::now() - began);
    FrameInput input = std::move(frames_.front());
    frames_.pop_front();
    if (input.frame != frame) {
        return malformed("input for " + frame_text(input.frame) + " where " + frame_text(frame) +
                             " was due",
                         frame);
    }
    if (input.check) {
        if (auto stop = compare(input)) {
            return *stop;
        }
    }
    return input;
}

std::optional<MatchStop> Lockstep::compare_late() {
    std::vector<FrameInput> late = std::move(late_);
    late_.clear();
    for (const FrameInput& input : late) {
        if (auto stop = compare(input)) {
            return stop;
        }
    }
    return std::nullopt;
}

std::optional<MatchStop> Lockstep::rest_until(std::chrono::steady_clock::time_point until,
                                              std::uint64_t frame, const GoOn& go_on) {
    for (auto now = std::chrono::steady_clock::now(); now < until && !gone_;
         now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (auto stop =
                take_in(frame, std::clamp(left, std::chrono::milliseconds{1}, WAIT_SLICE))) {
            if (gone_) {
                break; // it may have ended the match with all we need: a wait finds out
            }
            return stop;
        }
        if (go_on && !go_on()) {
            return MatchStop{0, "", true};
        }
    }
    if (gone_) {
        std::this_thread::sleep_until(until);
    }
    return std::nullopt;
}

std::variant<PauseBid, MatchStop> Lockstep::wait_bid(std::uint32_t pause, std::uint32_t step,
                                                     std::uint64_t frame, const GoOn& go_on) {
    while (bids_.empty()) {
        if (gone_) {
            return lost(frame);
        }
        if (auto stop = take_in(frame, WAIT_SLICE)) {
            return *stop;
        }
        if (bids_.empty()) {
            resend_while_waiting();
            if (go_on && !go_on()) {
                return MatchStop{0, "", true};
            }
        }
    }
    PauseBid bid = bids_.front();
    bids_.pop_front();
    if (bid.pause != pause || bid.step != step) {
        return malformed("step " + std::to_string(bid.step) + " of pause " +
                             std::to_string(bid.pause) + " where step " + std::to_string(step) +
                             " of pause " + std::to_string(pause) + " was due",
                         frame);
    }
    return bid;
}

std::optional<MatchStop> Lockstep::take_arrived(std::uint64_t frame) {
    // A bound on one look's messages, so that a flood cannot hold the frame.
    constexpr int MOST_MESSAGES = 64;
    for (int taken = 0; taken < MOST_MESSAGES && !gone_; ++taken) {
        const std::uint64_t before = link_->bytes_received();
        if (auto stop = take_in(frame, std::chrono::milliseconds{0})) {
            return stop;
        }
        if (link_->bytes_received() == before) {
            break; // nothing more has come
        }
    }
    return std::nullopt;
}

std::optional<MatchStop> Lockstep::wait_known(std::uint64_t until, std::uint64_t frame,
                                              std::uint64_t settled, bool in_play,
                                              const GoOn& go_on) {
    const auto began = std::chrono::steady_clock::now();
    std::optional<MatchStop> stop;
    while (next_frame_ < until && !stop) {
        stop = gone_ ? lost(frame) : take_in(frame, WAIT_SLICE);
        if (!stop) {
            stop = answer_their_check(settled); // it stopped sending when it found one
        }
        if (!stop && next_frame_ < until) {
            resend_while_waiting(); // ours may be what the other side waits for
            if (go_on && !go_on()) {
                stop = MatchStop{0, "", true};
            }
        }
    }
    if (in_play) {
        count_wait(std::chrono::steady_clock::now() - began);
    }
    return stop;
}

std::optional<FrameInput> Lockstep::next_known() {
    if (frames_.empty()) {
        return std::nullopt;
    }
    FrameInput input = std::move(frames_.front());
    frames_.pop_front();
    return input;
}

std::optional<MatchStop> Lockstep::answer_their_check(std::uint64_t settled) {
    if (!their_check_ || their_check_->frame > settled) {
        return std::nullopt;
    }
    const std::uint64_t checked = their_check_->frame;
    const StateCheck* ours = own_check(checked);
    if (ours == nullptr || check_digest(*ours) == check_digest(*their_check_)) {
        their_check_.reset();
        return std::nullopt;
    }
    link_->send(*ours); // the other side waits for it to name the fields
    return MatchStop{OUT_OF_SYNC_EXIT_STATUS,
                     "out of sync at " + frame_text(checked) + ": " +
                         describe_difference(*ours, *their_check_, field_names_)};
}

std::optional<std::uint64_t> Lockstep::own_digest(std::uint64_t frame) const {
    const StateCheck* ours = own_check(frame);
    return ours != nullptr ? std::optional<std::uint64_t>{check_digest(*ours)} : std::nullopt;
}

std::vector<FrameInput> Lockstep::late_digests() {
    std::vector<FrameInput> late = std::move(late_);
    late_.clear();
    return late;
}

void Lockstep::close(std::optional<std::uint64_t> game_end, std::chrono::milliseconds limit) {
    // The other side may still wait for our inputs up to the last frame.
    const std::optional<std::uint64_t> last = last_frame_ ? last_frame_ : game_end;
    const auto until = std::chrono::steady_clock::now() + std::min(limit, LAST_INPUTS_WAIT);
    while (last && !gone_ && !unacked_.empty() && unacked_.front().frame <= *last &&
           std::chrono::steady_clock::now() < until) {
        send_inputs();
        if (take_in(*last, std::chrono::milliseconds{20})) {
            break;
        }
    }
    link_->close(limit);
}

} // namespace klot::session::net
