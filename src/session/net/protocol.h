#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/pc_keys.h"
#include "platform/platform.h"
#include "session/net/state_check.h"

namespace klot::session::net {

// Raised whenever a message's layout changes; a hello's first bytes never do, so that any
// two builds can tell each other that they differ.
constexpr std::uint16_t PROTOCOL_VERSION = 3;
// The layout of the recordings both sides write; they must be the same to be compared.
constexpr std::uint16_t RECORDING_FORMAT = 1;

// No message is larger; a bigger one is refused before it is read.
constexpr std::size_t MAX_MESSAGE_BYTES = 2304;
constexpr std::size_t MAX_TEXT_BYTES = 32;
// More key presses than a player can make in one frame.
constexpr std::size_t MAX_KEYS_PER_FRAME = 16;
constexpr std::size_t MAX_CHECK_FIELDS = 64;
// No more inputs go in one message: a round trip and a delay at the fastest pace.
constexpr std::size_t MAX_INPUTS_PER_MESSAGE = 255;
// A message of inputs stays within one datagram of the smallest usual path.
constexpr std::size_t INPUTS_MESSAGE_BUDGET = 1200;
constexpr int MAX_DELAY_FRAMES = 60;
// The most frames a side plays ahead of the other side's keys, guessing them.
constexpr int MAX_ROLLBACK_FRAMES = 15;
constexpr int DEFAULT_ROLLBACK_FRAMES = 8;

enum class MessageType : std::uint8_t {
    hello = 1,
    refuse = 2,
    ping = 3,
    pong = 4,
    start = 5,
    inputs = 6,
    pause = 7,
    check = 8,
};

// The joiner introduces itself.
struct Hello {
    std::uint16_t protocol = PROTOCOL_VERSION;
    std::string version;    // klot's version, "1.0.0"
    std::string code;       // the match code the host printed
    std::uint8_t delay = 0; // the input delay the joiner asks for; 0: let the host choose
    std::optional<std::uint64_t> end_frame; // the joiner's frame limit
    std::uint8_t rollback = 0;              // the most frames the joiner guesses ahead
    friend bool operator==(const Hello&, const Hello&) = default;
};

enum class RefuseReason : std::uint8_t {
    wrong_code = 1,
    match_running = 2,
    other_version = 3,
    other_protocol = 4,
    other_recording_format = 5,
};

struct Refuse {
    RefuseReason reason = RefuseReason::wrong_code;
    std::string version; // the refusing side's klot version
    friend bool operator==(const Refuse&, const Refuse&) = default;
};

// A round trip of the handshake, measured by the host.
struct Ping {
    std::uint32_t sequence = 0;
    friend bool operator==(const Ping&, const Ping&) = default;
};
struct Pong {
    std::uint32_t sequence = 0;
    friend bool operator==(const Pong&, const Pong&) = default;
};

// What the host fixes for the whole match.
struct Start {
    platform::TimeOfDay clock{}; // seeds the random numbers on both sides
    std::uint16_t speed_percent = 100;
    std::uint8_t delay = 1;
    std::uint16_t recording_format = RECORDING_FORMAT;
    std::optional<std::uint64_t> end_frame;
    std::uint8_t rollback = 0; // frames guessed ahead at most; 0: each frame waits for both
    // Inputs carry the check of the frame this many before theirs, which both sides know
    // for certain by then.
    int check_lead() const { return delay + rollback; }
    friend bool operator==(const Start& a, const Start& b) {
        return a.clock.hours == b.clock.hours && a.clock.minutes == b.clock.minutes &&
               a.clock.seconds == b.clock.seconds && a.clock.hundredths == b.clock.hundredths &&
               a.speed_percent == b.speed_percent && a.delay == b.delay &&
               a.recording_format == b.recording_format && a.end_frame == b.end_frame &&
               a.rollback == b.rollback;
    }
};

// One side's key presses for a frame, sent that many frames ahead as the delay, with the
// digest of its check of the frame the check lead before it (from the lead's frame on).
struct FrameInput {
    std::uint64_t frame = 0;
    bool end = false; // the side ends the match at this frame
    std::vector<platform::KeyPress> keys;
    std::optional<std::uint64_t> check;
    friend bool operator==(const FrameInput&, const FrameInput&) = default;
};

// The inputs of one side from the first the other side has not yet said it took, sent again
// with each frame until it does; and how many of the other side's this side took, in order.
struct Inputs {
    std::uint64_t taken = 0;        // the other side's inputs for frames before this one are in
    std::vector<FrameInput> inputs; // for consecutive frames
    friend bool operator==(const Inputs&, const Inputs&) = default;
};

enum class BidKind : std::uint8_t { none = 0, key = 1, exhausted = 2 };

// One side's part of a step of a pause: a key that ends it, nothing yet, or never a key.
struct PauseBid {
    std::uint32_t pause = 0;
    std::uint32_t step = 0;
    BidKind kind = BidKind::none;
    platform::KeyPress press; // key
    friend bool operator==(const PauseBid&, const PauseBid&) = default;
};

// A side's whole check of a frame, sent when the digests of that frame differ, so that
// both can name the fields.
using Message = std::variant<Hello, Refuse, Ping, Pong, Start, Inputs, PauseBid, StateCheck>;

// What was wrong with a message, for the line that ends the match.
struct DecodeError {
    std::string reason;
};

std::vector<std::uint8_t> encode(const Message& message);
// Reads one whole message; anything short, long, out of range or left over is an error.
std::variant<Message, DecodeError> decode(std::span<const std::uint8_t> bytes);

std::string describe(RefuseReason reason);

// No more of a text from the other side is shown than this.
constexpr std::size_t SHOWN_TEXT_BYTES = 24;
// A text from the other side as a message shows it: escaped and cut, so that no byte of it
// reaches a terminal as it came.
std::string shown(std::string_view text);

} // namespace klot::session::net
