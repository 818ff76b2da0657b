/*
 * Turns the messages of a networked match into bytes and back. encode writes a type byte and then
 * the body through a Writer, with the write_body overload picked by the message's type. decode
 * checks the size, lets read_body choose the reader for the type byte, and asks the Reader at the
 * end whether anything went wrong. The two directions share no table of fields, so each write_body
 * and its read function must name the same fields in the same order and widths. Writers cut lists
 * and texts to the protocol's limits, while readers refuse a message that goes over them.
 */
#include "session/net/protocol.h"

#include <type_traits>

#include "session/script.h"

namespace klot::session::net {

namespace {

// Numbers go little-endian whatever the host's order.
class Writer {
  public:
    Writer() { bytes_.reserve(MAX_MESSAGE_BYTES); }
    template <typename Number> void number(Number value) {
        using Unsigned = std::make_unsigned_t<Number>;
        // Going through the unsigned type of the same width keeps a negative number's bits without
        // sign extension; the loop then sends exactly sizeof(Number) bytes, so a field's declared
        // type sets its width in the message.
        auto bits = static_cast<std::uint64_t>(static_cast<Unsigned>(value));
        for (std::size_t i = 0; i < sizeof(Number); ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    }
    void flag(bool value) { number<std::uint8_t>(value ? 1 : 0); }
    // Seven bits a byte, the lowest first: a frame number takes two or three bytes.
    void varint(std::uint64_t value) {
        // Every byte but the last has its top bit set to say that more follow. 300 is 0x12C: its
        // low seven bits 0x2C go out as 0xAC, then 300 >> 7 = 2 goes out as 0x02. Zero takes one
        // byte.
        while (value >= 0x80) {
            bytes_.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        bytes_.push_back(static_cast<std::uint8_t>(value));
    }
    // A length byte, then the bytes as they are, with no terminator. Longer text is cut to the
    // limit that the reader's text() enforces, so the message still decodes, though with the text
    // shortened.
    void text(const std::string& value) {
        const std::size_t size = std::min(value.size(), MAX_TEXT_BYTES);
        number(static_cast<std::uint8_t>(size));
        for (std::size_t i = 0; i < size; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(value[i]));
        }
    }
    // The codes go out even without an entry, as zeros, so a press has the same size either way;
    // Reader::press refuses other codes there.
    void press(const platform::KeyPress& press) {
        flag(press.entry.has_value());
        const platform::Key key = press.entry.value_or(platform::Key{0, 0});
        number(key.char_code);
        number(key.scan_code);
    }
    // The flag tells an absent frame from frame 0, since the number is written as 0 in both cases.
    void optional_frame(const std::optional<std::uint64_t>& frame) {
        flag(frame.has_value());
        number(frame.value_or(0));
    }
    // Moves the buffer out, so the writer is done after this call.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Reads fields in turn; the first that does not fit or is out of range marks it failed, and
// every later read gives zeros.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Gives 0 once the reader has failed, so callers can read on without checking each field and
    // leave the verdict to finish().
    template <typename Number> Number number(const char* what) {
        if (!take(sizeof(Number), what)) {
            return 0;
        }
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof(Number); ++i) {
            // take() has already moved at_ past the number, so its bytes lie just before at_. The
            // bytes 0x2C 0x01 read as a 16-bit number give 0x2C + (0x01 << 8) = 300.
            bits |= std::uint64_t{bytes_[at_ - sizeof(Number) + i]} << (8 * i);
        }
        return static_cast<Number>(static_cast<std::make_unsigned_t<Number>>(bits));
    }
    // Undoes Writer::varint: 0xAC 0x02 gives 0x2C + (2 << 7) = 44 + 256 = 300. A failed read
    // yields a zero byte, which has no top bit, so the loop ends there too.
    std::uint64_t varint(const char* what) {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const auto byte = number<std::uint8_t>(what);
            // At shift 63 just one bit of the value is left; larger bits would be shifted out and
            // lost unnoticed. A tenth byte that still asks for more ends the loop instead and
            // fails the same way.
            if (shift == 63 && (byte & 0x7fU) > 1) {
                break; // the tenth byte holds only the 64th bit
            }
            value |= std::uint64_t{byte & 0x7fU} << shift;
            if ((byte & 0x80) == 0) {
                // A closing zero byte adds nothing to the value: 0x80 0x00 would be a second way
                // to write 0. Refusing it leaves one form for each number; a lone zero byte at
                // shift 0 is the proper form of 0.
                if (byte == 0 && shift > 0) {
                    fail(std::string{what} + " is written too long");
                }
                return value;
            }
        }
        fail(std::string{what} + " is over 64 bits");
        return 0;
    }
    bool flag(const char* what) {
        const auto value = number<std::uint8_t>(what);
        if (value > 1) {
            fail(std::string{what} + " is neither 0 nor 1");
        }
        return value == 1;
    }
    std::string text(const char* what) {
        const std::size_t size = count(what, MAX_TEXT_BYTES);
        if (!take(size, what)) {
            return {};
        }
        return {reinterpret_cast<const char*>(bytes_.data() + at_ - size), size};
    }
    // Callers size their containers with the result, so the limit is checked before anything is
    // allocated. A count over the limit comes back as 0, and the loops that follow then do
    // nothing.
    std::size_t count(const char* what, std::size_t most) {
        const auto value = number<std::uint8_t>(what);
        if (value > most) {
            fail(std::string{what} + " count " + std::to_string(value) + " is over " +
                 std::to_string(most));
            return 0;
        }
        return value;
    }
    // An out-of-range value is still returned after the failure is noted, so the caller may
    // briefly hold an enum or a clock field that makes no sense; decode drops the whole message
    // because of the error.
    int in_range(const char* what, int low, int high) {
        const int value = number<std::uint8_t>(what);
        if (value < low || value > high) {
            fail(std::string{what} + " " + std::to_string(value) + " is out of range");
        }
        return value;
    }
    platform::KeyPress press() {
        const bool has_entry = flag("key entry");
        const auto char_code = number<std::uint8_t>("character code");
        const auto scan_code = number<std::uint8_t>("scan code");
        // Codes without an entry would be lost in the returned press, so they are refused: no key
        // has a single form.
        if (!has_entry && (char_code != 0 || scan_code != 0)) {
            fail("a key without an entry has codes");
        }
        platform::KeyPress press;
        if (has_entry) {
            press.entry = platform::Key{char_code, scan_code};
        }
        return press;
    }
    std::optional<std::uint64_t> optional_frame() {
        const bool present = flag("frame limit");
        const auto frame = number<std::uint64_t>("frame limit");
        if (!present && frame != 0) {
            fail("an absent frame limit has a value");
        }
        return present ? std::optional{frame} : std::nullopt;
    }
    // Moves to the end so that finish() does not count the unread bytes as an error.
    void skip_rest() { at_ = bytes_.size(); }
    // Keeps the first reason. Later reads see zeros and may fail their own range checks, but those
    // are consequences and must not hide the cause.
    void fail(std::string reason) {
        if (!error_) {
            error_ = std::move(reason);
        }
    }
    // The error, if any; bytes left over are one too.
    std::optional<std::string> finish() {
        if (!error_ && at_ != bytes_.size()) {
            fail(std::to_string(bytes_.size() - at_) + " bytes too long");
        }
        return error_;
    }

  private:
    bool take(std::size_t size, const char* what) {
        if (error_) {
            return false;
        }
        // at_ never passes the size, so this subtraction cannot wrap, whereas at_ + size could for
        // a huge size.
        if (bytes_.size() - at_ < size) {
            fail(std::string{"too short for its "} + what);
            return false;
        }
        at_ += size;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::optional<std::string> error_;
};

// The protocol number has to stay first and 16 bits wide: read_hello reads it before it knows
// whether it understands the rest.
void write_body(Writer& out, const Hello& hello) {
    out.number(hello.protocol);
    out.text(hello.version);
    out.text(hello.code);
    out.number(hello.delay);
    out.optional_frame(hello.end_frame);
    out.number(hello.rollback);
}
void write_body(Writer& out, const Refuse& refuse) {
    out.number(static_cast<std::uint8_t>(refuse.reason));
    out.text(refuse.version);
}
void write_body(Writer& out, const Ping& ping) {
    out.number(ping.sequence);
}
void write_body(Writer& out, const Pong& pong) {
    out.number(pong.sequence);
}
// The clock's parts fit a byte each, as the largest that read_start accepts is 99.
void write_body(Writer& out, const Start& start) {
    out.number(static_cast<std::uint8_t>(start.clock.hours));
    out.number(static_cast<std::uint8_t>(start.clock.minutes));
    out.number(static_cast<std::uint8_t>(start.clock.seconds));
    out.number(static_cast<std::uint8_t>(start.clock.hundredths));
    out.number(start.speed_percent);
    out.number(start.delay);
    out.number(start.recording_format);
    out.optional_frame(start.end_frame);
    out.number(start.rollback);
}
// An input's first byte: whether it ends the match, whether a digest follows, its key count.
constexpr std::uint8_t END_BIT = 1;
constexpr std::uint8_t DIGEST_BIT = 2;
constexpr int KEY_COUNT_SHIFT = 2;

void write_input(Writer& out, const FrameInput& input) {
    const std::size_t keys = std::min(input.keys.size(), MAX_KEYS_PER_FRAME);
    // Two keys with a digest and no end give 0 | 2 | (2 << 2) = 10, and the reader gets the count
    // back as 10 >> 2 = 2. Six bits are left for the count, so MAX_KEYS_PER_FRAME must not go over
    // 63.
    out.number(static_cast<std::uint8_t>(
        (input.end ? END_BIT : 0) | (input.check ? DIGEST_BIT : 0) | (keys << KEY_COUNT_SHIFT)));
    for (std::size_t i = 0; i < keys; ++i) {
        out.press(input.keys[i]);
    }
    if (input.check) {
        out.number(*input.check);
    }
}
// Just the first input's frame is sent; the reader numbers the others from it. The list must
// therefore hold consecutive frames in rising order, or inputs would land on the wrong frames.
// Inputs beyond the limit are left out of this message.
void write_body(Writer& out, const Inputs& inputs) {
    out.varint(inputs.taken);
    const std::size_t count = std::min(inputs.inputs.size(), MAX_INPUTS_PER_MESSAGE);
    // front() may not be called on an empty list, and read_inputs demands a first frame of 0
    // there.
    out.varint(count == 0 ? 0 : inputs.inputs.front().frame);
    out.number(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        write_input(out, inputs.inputs[i]);
    }
}
void write_body(Writer& out, const StateCheck& check) {
    out.varint(check.frame);
    const std::size_t fields = std::min(check.values.size(), MAX_CHECK_FIELDS);
    out.number(static_cast<std::uint8_t>(fields));
    for (std::size_t i = 0; i < fields; ++i) {
        out.text(check.values[i]);
    }
    out.number(check.screen_hash);
}
// The press is written whatever the kind, and read_bid refuses an entry in a bid that is not a
// key, so such a bid must leave its press empty.
void write_body(Writer& out, const PauseBid& bid) {
    out.number(bid.pause);
    out.number(bid.step);
    out.number(static_cast<std::uint8_t>(bid.kind));
    out.press(bid.press);
}

Hello read_hello(Reader& in) {
    Hello hello;
    hello.protocol = in.number<std::uint16_t>("protocol version");
    // This still decodes without an error, so that the receiver can learn of the differing
    // protocol. The other fields then hold their defaults, and protocol must be looked at before
    // any of them.
    if (hello.protocol != PROTOCOL_VERSION) {
        in.skip_rest(); // laid out as that protocol has it: only its number can be read
        return hello;
    }
    hello.version = in.text("version");
    hello.code = in.text("match code");
    hello.delay = static_cast<std::uint8_t>(in.in_range("delay", 0, MAX_DELAY_FRAMES));
    hello.end_frame = in.optional_frame();
    hello.rollback = static_cast<std::uint8_t>(in.in_range("rollback", 0, MAX_ROLLBACK_FRAMES));
    return hello;
}
Refuse read_refuse(Reader& in) {
    Refuse refuse;
    // A reason numbered above 5 fails the message, so adding one means raising this limit as well
    // as extending describe().
    refuse.reason = static_cast<RefuseReason>(in.in_range("refusal", 1, 5));
    refuse.version = in.text("version");
    return refuse;
}
Start read_start(Reader& in) {
    Start start;
    start.clock.hours = in.in_range("hours", 0, 23);
    start.clock.minutes = in.in_range("minutes", 0, 59);
    start.clock.seconds = in.in_range("seconds", 0, 59);
    start.clock.hundredths = in.in_range("hundredths", 0, 99);
    start.speed_percent = in.number<std::uint16_t>("speed");
    if (start.speed_percent == 0 || start.speed_percent > 10000) {
        in.fail("speed " + std::to_string(start.speed_percent) + " is out of range");
    }
    start.delay = static_cast<std::uint8_t>(in.in_range("delay", 0, MAX_DELAY_FRAMES));
    start.recording_format = in.number<std::uint16_t>("recording format");
    start.end_frame = in.optional_frame();
    start.rollback = static_cast<std::uint8_t>(in.in_range("rollback", 0, MAX_ROLLBACK_FRAMES));
    // Each value alone may be 0: delay 0 passes when rollback is above 0, and rollback 0 passes
    // with a delay of at least 1.
    if (start.delay == 0 && start.rollback == 0) {
        in.fail("delay 0 is out of range"); // without guesses, each side would wait for the other
    }
    return start;
}
FrameInput read_input(Reader& in, std::uint64_t frame) {
    FrameInput input;
    input.frame = frame;
    const auto head = in.number<std::uint8_t>("input");
    input.end = (head & END_BIT) != 0;
    const std::size_t keys = head >> KEY_COUNT_SHIFT;
    // Six bits can name more keys than a frame may have, so the count is checked before the list
    // is sized. The input goes back without keys, and the error stops further reads.
    if (keys > MAX_KEYS_PER_FRAME) {
        in.fail("key count " + std::to_string(keys) + " is over " +
                std::to_string(MAX_KEYS_PER_FRAME));
        return input;
    }
    input.keys.resize(keys);
    for (platform::KeyPress& press : input.keys) {
        press = in.press();
    }
    if ((head & DIGEST_BIT) != 0) {
        input.check = in.number<std::uint64_t>("check digest");
    }
    return input;
}
Inputs read_inputs(Reader& in) {
    Inputs inputs;
    inputs.taken = in.varint("frames taken");
    const std::uint64_t first = in.varint("first frame");
    inputs.inputs.resize(in.count("input", MAX_INPUTS_PER_MESSAGE));
    if (inputs.inputs.empty() && first != 0) {
        in.fail("a message of no inputs names a first frame"); // one meaning for each byte
    }
    for (std::size_t i = 0; i < inputs.inputs.size(); ++i) {
        // With a first frame of 120, three inputs become frames 120, 121 and 122.
        inputs.inputs[i] = read_input(in, first + i);
    }
    return inputs;
}
StateCheck read_check(Reader& in) {
    StateCheck check;
    check.frame = in.varint("checked frame");
    check.values.resize(in.count("field", MAX_CHECK_FIELDS));
    for (std::string& value : check.values) {
        value = in.text("field value");
    }
    check.screen_hash = in.number<std::uint64_t>("screen hash");
    return check;
}
PauseBid read_bid(Reader& in) {
    PauseBid bid;
    bid.pause = in.number<std::uint32_t>("pause");
    bid.step = in.number<std::uint32_t>("pause step");
    bid.kind = static_cast<BidKind>(in.in_range("bid", 0, 2));
    bid.press = in.press();
    if (bid.kind != BidKind::key && bid.press.entry) {
        in.fail("a bid without a key has a key");
    }
    return bid;
}

// Gives nothing just for a type byte that no case knows. A body that is cut short or out of range
// still yields a message here, filled with zeros where reads failed; the Reader holds the error,
// so the result may not be used before finish() is asked.
std::optional<Message> read_body(MessageType type, Reader& in) {
    switch (type) {
    case MessageType::hello:
        return read_hello(in);
    case MessageType::refuse:
        return read_refuse(in);
    case MessageType::ping:
        return Ping{in.number<std::uint32_t>("sequence")};
    case MessageType::pong:
        return Pong{in.number<std::uint32_t>("sequence")};
    case MessageType::start:
        return read_start(in);
    case MessageType::inputs:
        return read_inputs(in);
    case MessageType::pause:
        return read_bid(in);
    case MessageType::check:
        return read_check(in);
    }
    return std::nullopt;
}

} // namespace

// The type byte is the alternative's index plus one, so the first alternative is type 1.
// Reordering the variant, or inserting into its middle, changes the numbers on the wire and must
// go along with MessageType.
std::vector<std::uint8_t> encode(const Message& message) {
    Writer out;
    // The variant's alternatives stand in the order of the type numbers.
    out.number(static_cast<std::uint8_t>(message.index() + 1));
    std::visit([&out](const auto& body) { write_body(out, body); }, message);
    return out.take();
}

std::variant<Message, DecodeError> decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > MAX_MESSAGE_BYTES) {
        return DecodeError{"a message of " + std::to_string(bytes.size()) + " bytes, over " +
                           std::to_string(MAX_MESSAGE_BYTES)};
    }
    // Must come before subspan(1) and bytes[0], both of which need at least one byte.
    if (bytes.empty()) {
        return DecodeError{"an empty message"};
    }
    Reader in(bytes.subspan(1));
    std::optional<Message> message = read_body(static_cast<MessageType>(bytes[0]), in);
    // Tested before finish(): with an unknown type nothing has been read, and the error would
    // otherwise speak of left-over bytes instead of the type.
    if (!message) {
        return DecodeError{"a message of unknown type " + std::to_string(bytes[0])};
    }
    // Catches both a failed field and bytes beyond the last one, so a message passes only when its
    // body is used up exactly.
    if (auto error = in.finish()) {
        return DecodeError{*error};
    }
    return *std::move(message);
}

std::string describe(RefuseReason reason) {
    switch (reason) {
    case RefuseReason::wrong_code:
        return "wrong match code";
    case RefuseReason::match_running:
        return "a match is already running";
    case RefuseReason::other_version:
        return "other klot version";
    case RefuseReason::other_protocol:
        return "other network protocol";
    case RefuseReason::other_recording_format:
        return "other recording format";
    }
    // Reached for a value that is none of the named reasons, which an enum can hold after a cast
    // from a number.
    return "unknown reason";
}

// Gives every caller the same limit, SHOWN_TEXT_BYTES, so that messages quoting text treat it
// alike.
std::string shown(std::string_view text) {
    return escaped(text, SHOWN_TEXT_BYTES);
}

} // namespace klot::session::net
