#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "session/net/match.h"

namespace klot::session::net {

// Exit statuses of a networked match that did not end as a game does.
constexpr int LOST_EXIT_STATUS = 10;
constexpr int OUT_OF_SYNC_EXIT_STATUS = 11;
constexpr int NO_MATCH_EXIT_STATUS = 12;
constexpr int MALFORMED_EXIT_STATUS = 13;

// Why the match stops here, and the line that says so.
struct MatchStop {
    int exit_status = LOST_EXIT_STATUS;
    std::string message;
    bool given_up = false; // this side gave the wait up (a signal, a closed window): no message
};

// Called after each slice of a wait that brought nothing yet; false gives the wait up.
using GoOn = std::function<bool()>;

// How long the side waited for the other, for the figures at the end.
struct WaitFigures {
    std::uint64_t stalls = 0; // frames that waited longer than a frame lasts
    std::chrono::microseconds longest{0};
};

// The barrier between the two sides: each sends its key presses a delay ahead and its check
// of each frame; a frame runs once the other side's keys for it are in, and the checks of a
// frame are compared as soon as both are known. Everything the peer sends is checked.
class Lockstep {
  public:
    Lockstep(Match match, std::vector<std::string> field_names);

    Role role() const { return role_; }
    const Start& start() const { return start_; }
    int delay() const { return start_.delay; }
    int lead() const { return start_.check_lead(); }
    const Link& link() const { return *link_; }
    // The handshake's middle round trip.
    std::chrono::microseconds round_trip() const { return round_trip_; }

    void send(FrameInput input);
    // The other side's input for a frame; checks of it that disagree with ours stop the match.
    std::variant<FrameInput, MatchStop> wait_frame(std::uint64_t frame, const GoOn& go_on = {});
    void send(const PauseBid& bid);
    std::variant<PauseBid, MatchStop> wait_bid(std::uint32_t pause, std::uint32_t step,
                                               std::uint64_t frame, const GoOn& go_on = {});
    // Takes in what the other side sends until then, asleep on the socket between messages.
    std::optional<MatchStop> rest_until(std::chrono::steady_clock::time_point until,
                                        std::uint64_t frame, const GoOn& go_on = {});
    // Our own check of a frame, to compare with the other side's when it comes; a frame
    // played again replaces its check and those after it.
    void keep_check(StateCheck check);

    // For a side that guesses the other's keys. The other side's inputs are in for the frames
    // before this one.
    std::uint64_t known_until() const { return next_frame_; }
    // Takes in what has come, without waiting.
    std::optional<MatchStop> take_arrived(std::uint64_t frame);
    // Waits until the other side's inputs are in for the frames before until, or the other
    // side's whole check of a frame up to settled shows a difference.
    // A wait of a frame in play counts in the figures; one before a pause or the end does not.
    std::optional<MatchStop> wait_known(std::uint64_t until, std::uint64_t frame,
                                        std::uint64_t settled, bool in_play,
                                        const GoOn& go_on = {});
    // The other side's next input taken in, in the order of frames, with the digest of
    // the check it carried (also one that came late, in a later copy).
    std::optional<FrameInput> next_known();
    std::vector<FrameInput> late_digests();
    // The other side's whole check, which it sends when it found a difference, against ours
    // once that frame is settled here (up to settled): a side that guesses may find a
    // difference before the other has the digest that shows it.
    std::optional<MatchStop> answer_their_check(std::uint64_t settled);
    // The digest of our own check of a frame kept, if it is kept.
    std::optional<std::uint64_t> own_digest(std::uint64_t frame) const;
    // Their digest of a frame's check against ours; a difference stops the match.
    std::optional<MatchStop> compare_check(std::uint64_t checked, std::uint64_t digest,
                                           std::uint64_t frame);

    // A frame longer than this counts as a stall.
    std::chrono::microseconds stall_after{16667};
    const WaitFigures& figures() const { return figures_; }
    // The match ends with this frame on both sides; the other side still needs our inputs
    // up to it.
    void ends_at(std::uint64_t frame) { last_frame_ = frame; }
    // Says goodbye once the other side has our inputs up to the last frame: the one agreed, or
    // game_end where the game ended itself (on Escape), as the other side plays on to it too.
    void close(std::optional<std::uint64_t> game_end,
               std::chrono::milliseconds limit = Link::CLOSE_WAIT);

  private:
    // Takes one message in, checked, waiting up to limit; a stop when the match cannot go on.
    std::optional<MatchStop> take_in(std::uint64_t frame, std::chrono::milliseconds limit);
    std::optional<MatchStop> take_inputs(Inputs inputs, std::uint64_t frame);
    std::optional<MatchStop> take_frame(FrameInput input, std::uint64_t frame);
    std::optional<MatchStop> take_check(StateCheck check, std::uint64_t frame);
    std::optional<MatchStop> check_fields_of(const FrameInput& input, std::uint64_t frame) const;
    void accept(FrameInput input);
    // The digest of an input taken before, which its earlier copies did not carry.
    void take_late_digest(const FrameInput& input);
    std::optional<MatchStop> compare_late();
    std::optional<MatchStop> take_bid(const PauseBid& bid);
    const StateCheck* own_check(std::uint64_t frame) const;
    // Their digest against our check of its frame; where they differ, both sides' fields.
    std::optional<MatchStop> compare(const FrameInput& theirs);
    // The other side's inputs may go this far past the frame this side stands at.
    std::uint64_t furthest_input(std::uint64_t frame) const;
    MatchStop malformed(const std::string& reason, std::uint64_t frame) const;
    void count_wait(std::chrono::steady_clock::duration waited);
    // Our inputs that the other side has not said it took, with how many of its we took.
    void send_inputs();
    // The same, and our latest bid, when none went for a while.
    void resend_while_waiting();

    std::unique_ptr<Link> link_;
    Role role_;
    Start start_;
    std::chrono::microseconds round_trip_;
    std::vector<std::string> field_names_;
    std::deque<FrameInput> frames_; // the other side's, from next_frame_ - frames_.size() on
    std::uint64_t next_frame_ = 0;  // the frame the other side's next input must be for
    std::map<std::uint64_t, FrameInput> early_; // inputs that came before those due first
    std::deque<FrameInput> unacked_;            // ours that the other side has not said it took
    std::uint64_t sent_until_ = 0;              // the frame after the last of ours sent
    std::optional<std::uint64_t> last_frame_;   // of the match, when it ended as agreed
    bool gone_ = false; // the other side closed: what it sent before still counts
    std::optional<StateCheck> their_check_; // the other side's fields, sent on a difference
    std::vector<FrameInput> late_;          // digests that came after their frame ran
    bool compared_ = false;
    std::uint64_t last_compared_ = 0; // the input frame of the latest digest compared
    std::deque<std::uint64_t> taken_; // digests of the latest inputs taken, the last last
    std::deque<PauseBid> bids_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> last_bid_;
    std::optional<PauseBid> last_sent_bid_;
    std::chrono::steady_clock::time_point last_quick_;
    std::deque<StateCheck> checks_; // ours, oldest first
    WaitFigures figures_;
};

} // namespace klot::session::net
