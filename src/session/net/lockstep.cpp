#include "session/net/lockstep.h"

#include <algorithm>

namespace klot::session::net {

namespace {

constexpr std::chrono::milliseconds WAIT_SLICE{50};
// A peer that follows the barrier is never further ahead in a pause than a step or two.
constexpr std::size_t MAX_BIDS_AHEAD = 4;
// How many inputs are remembered after they came, to compare the later copy with: a resent
// copy can lag by as long as the link waits before it gives up (4 s, 2,400 frames at 600 a
// second).
constexpr std::size_t KEPT_COPIES = 4096;
// A side that waits sends its latest quick copies again this often, in case they were lost.
constexpr std::chrono::milliseconds RESEND_AFTER{50};
// How many of the latest inputs each quick datagram carries.
constexpr std::size_t QUICK_REPEATS = 3;

// A digest of an input's bytes: enough to tell a faithful copy from another input.
std::uint64_t digest(const FrameInput& input) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (std::uint8_t byte : encode(input)) {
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
      field_names_(std::move(field_names)) {}

void Lockstep::send(FrameInput input) {
    link_->send(input);
    // The quick copies of the last few inputs go again with each one: the transport packs a
    // frame's messages into one datagram, so a datagram lost is made good by the next.
    sent_.push_back(std::move(input));
    if (sent_.size() > QUICK_REPEATS) {
        sent_.pop_front();
    }
    send_quick_again();
}

void Lockstep::send(const PauseBid& bid) {
    link_->send(bid);
    link_->send_quick(bid); // a bid lost would hold both sides for a resend's round trip
    last_sent_bid_ = bid;
}

void Lockstep::send_quick_again() {
    for (const FrameInput& copy : sent_) {
        link_->send_quick(copy);
    }
    last_quick_ = std::chrono::steady_clock::now();
}

void Lockstep::resend_while_waiting() {
    if (std::chrono::steady_clock::now() - last_quick_ < RESEND_AFTER) {
        return;
    }
    send_quick_again();
    if (last_sent_bid_) {
        link_->send_quick(*last_sent_bid_);
    }
}

void Lockstep::keep_check(StateCheck check) {
    checks_.push_back(std::move(check));
    while (checks_.size() > static_cast<std::size_t>(delay()) + 1) {
        checks_.pop_front();
    }
}

MatchStop Lockstep::malformed(const std::string& reason, std::uint64_t frame) const {
    return {MALFORMED_EXIT_STATUS, "the other player sent a malformed message (" + reason +
                                       "); the match ends at " + frame_text(frame)};
}

std::optional<MatchStop> Lockstep::compare(const StateCheck& theirs) {
    const auto ours = std::find_if(checks_.begin(), checks_.end(), [&](const StateCheck& check) {
        return check.frame == theirs.frame;
    });
    if (ours == checks_.end() || *ours == theirs) {
        return std::nullopt;
    }
    return MatchStop{OUT_OF_SYNC_EXIT_STATUS, "out of sync at " + frame_text(theirs.frame) + ": " +
                                                  describe_difference(*ours, theirs, field_names_)};
}

std::optional<MatchStop> Lockstep::check_fields_of(const FrameInput& input,
                                                   std::uint64_t frame) const {
    const bool checked_frame = input.frame >= static_cast<std::uint64_t>(delay());
    if (checked_frame != input.check.has_value()) {
        return malformed(checked_frame ? "a frame without its check" : "a check too early", frame);
    }
    if (input.check) {
        if (input.check->frame + delay() != input.frame) {
            return malformed("the check of " + frame_text(input.check->frame) +
                                 " with the input of " + frame_text(input.frame),
                             frame);
        }
        if (input.check->values.size() != field_names_.size()) {
            return malformed("a check of " + std::to_string(input.check->values.size()) +
                                 " fields, not " + std::to_string(field_names_.size()),
                             frame);
        }
    }
    return std::nullopt;
}

void Lockstep::accept(FrameInput input) {
    ++next_frame_;
    taken_.push_back(digest(input));
    if (taken_.size() > KEPT_COPIES) {
        taken_.pop_front();
    }
    frames_.push_back(std::move(input));
}

std::optional<MatchStop> Lockstep::take_frame(FrameInput input, std::uint64_t frame) {
    const std::string which = "input for " + frame_text(input.frame);
    if (input.frame < next_frame_) {
        // Each input comes twice, reliably and quickly: the later copy must be the same.
        const std::uint64_t back = next_frame_ - input.frame;
        if (back > taken_.size()) {
            return malformed(which + ", in the past of " + frame_text(next_frame_), frame);
        }
        if (taken_[taken_.size() - back] != digest(input)) {
            return malformed(which + " again, and not the same", frame);
        }
        return std::nullopt;
    }
    // A peer that keeps to the barrier is at most a delay ahead, and sends a delay ahead.
    if (input.frame > frame + 2 * static_cast<std::uint64_t>(delay()) + 1) {
        return malformed(which + ", far ahead of " + frame_text(frame), frame);
    }
    if (auto stop = check_fields_of(input, frame)) {
        return stop;
    }
    if (input.frame > next_frame_) {
        // A quick copy overtook one that was lost: it waits for the frames before it.
        const auto [at, fresh] = early_.emplace(input.frame, input);
        if (!fresh && at->second != input) {
            return malformed(which + " again, and not the same", frame);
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
        return lost(frame);
    }
    if (auto* bad = std::get_if<Malformed>(&got)) {
        return malformed(bad->reason, frame);
    }
    Message& message = std::get<Message>(got);
    if (auto* input = std::get_if<FrameInput>(&message)) {
        return take_frame(std::move(*input), frame);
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
    while (frames_.empty()) {
        std::optional<MatchStop> stop = take_in(frame, WAIT_SLICE);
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
        if (auto stop = compare(*input.check)) {
            return *stop;
        }
    }
    return input;
}

std::optional<MatchStop> Lockstep::rest_until(std::chrono::steady_clock::time_point until,
                                              std::uint64_t frame, const GoOn& go_on) {
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (auto stop =
                take_in(frame, std::clamp(left, std::chrono::milliseconds{1}, WAIT_SLICE))) {
            return stop;
        }
        if (go_on && !go_on()) {
            return MatchStop{0, "", true};
        }
    }
    return std::nullopt;
}

std::variant<PauseBid, MatchStop> Lockstep::wait_bid(std::uint32_t pause, std::uint32_t step,
                                                     std::uint64_t frame, const GoOn& go_on) {
    while (bids_.empty()) {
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

} // namespace klot::session::net
