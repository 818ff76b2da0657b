/*
 * Turns a Snapshot into the bytes of a file and back: a few readable header lines, a blank line,
 * then a binary body. The body is written by a chain of write functions, each matched by a read
 * function that takes the same fields in the same order; a change to one side needs the same
 * change on the other. Parsing checks the header, the program version, the size and the checksum
 * before it decodes the body, and then holds the values to their ranges. A failure yields one line
 * of text in place of a snapshot.
 */
#include "runtime/snapshot_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "files/file_descriptor.h"
#include "services/bit_cast.h"
#include "session/script.h"
#include "session/session.h"

namespace klot::runtime {

namespace {

// Compared for equality when a file is read. The body holds objects as they lie in memory, so a
// build with another layout would misread it.
constexpr std::string_view PROGRAM_VERSION = KLOT_VERSION;

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        // The cast to unsigned char keeps a byte above 127 from being sign-extended and changing
        // the upper bits of the hash. The multiplication wraps modulo 2^64, which unsigned
        // arithmetic defines.
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
    }
    return hash;
}

// The body's bytes, in the order the reader takes them back.
class Writer {
  public:
    // A bool is chosen by this overload before the template and goes out as exactly 0 or 1, the
    // two values Reader accepts.
    void raw(bool value) { raw(static_cast<std::uint8_t>(value ? 1 : 0)); }
    // Copies the object's memory as it is, byte order and padding included, so a file suits only
    // programs with the same layout. The assertion keeps out types that own memory, such as
    // strings.
    template <typename T> void raw(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void text(std::string_view text) {
        // The length comes first as eight bytes, so "ab" takes ten bytes in all and may contain
        // any character.
        raw(static_cast<std::uint64_t>(text.size()));
        bytes_.append(text);
    }
    template <typename T> void maybe(const std::optional<T>& value) {
        // An empty value takes one byte, the flag; Reader::maybe relies on nothing following it.
        raw(value.has_value());
        if (value) {
            raw(*value);
        }
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// Takes the body back; once a read runs past the end every later one fails too.
class Reader {
  public:
    // Holds a view only: the bytes must outlive the reader.
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T> bool raw(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (bytes_.size() < sizeof value) {
            // Dropping what is left makes later reads fail as well, so a smaller field cannot be
            // filled from the tail of a larger one.
            bytes_ = {};
            return false;
        }
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return true;
    }
    // A bool is one byte, 0 or 1: any other is no bool at all.
    bool raw(bool& value) {
        std::uint8_t byte = 0;
        if (!raw(byte) || byte > 1) {
            return false;
        }
        value = byte == 1;
        return true;
    }
    bool text(std::string& text, std::size_t limit) {
        std::uint64_t size = 0;
        // The size comes from the file, so it is held against both the caller's limit and the
        // bytes left before anything is copied.
        if (!raw(size) || size > limit || size > bytes_.size()) {
            return false;
        }
        text.assign(bytes_.substr(0, size));
        bytes_.remove_prefix(size);
        return true;
    }
    template <typename T> bool maybe(std::optional<T>& value) {
        bool given = false;
        if (!raw(given)) {
            return false;
        }
        value.reset();
        // The value is gathered as plain bytes of T's size, matching what Writer::raw put out for
        // it.
        std::array<char, sizeof(T)> bytes{};
        if (given && !raw(bytes)) {
            return false;
        }
        if (given) {
            value = services::bit_cast<T>(bytes); // T need not be made empty first
        }
        return true;
    }
    bool at_end() const { return bytes_.empty(); }

  private:
    std::string_view bytes_;
};

// Recorded lines are the script format's own: printable ASCII, one line each.
constexpr std::size_t MAX_HELD_LINES = 4096;

// A newline is outside the range from space to '~', so one held line cannot turn into two when it
// is written to a recording.
bool printable_line(std::string_view line) {
    return line.size() <= session::MAX_SCRIPT_LINE &&
           std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

void write_game(Writer& out, const game::Game& game) {
    out.raw(game.stage);
    out.raw(game.state.ball_image);
    for (const game::RealField& field : game::REAL_FIELDS) {
        out.raw(game.state.*field.member);
    }
    out.text(game.state.key_text);
}

bool read_game(Reader& in, game::Game& game) {
    // A stage is read as raw bytes and could be a number without a name, so it is held against
    // point_key. A stage added after that one in the enumeration would be refused here until the
    // bound is moved.
    bool good =
        in.raw(game.stage) && game.stage <= game::Stage::point_key && in.raw(game.state.ball_image);
    for (const game::RealField& field : game::REAL_FIELDS) {
        // Once good is false the remaining reads are skipped, and the caller gets a half-filled
        // game that it must not use.
        good = good && in.raw(game.state.*field.member);
    }
    return good && in.text(game.state.key_text, services::MAX_TEXT_LENGTH);
}

// The last decoded image block is a cache: it is left out and decoded again.
void write_services(Writer& out, const services::MachineState& state) {
    out.raw(state.graphics);
    out.raw(state.startup_text_screen);
    out.raw(state.cursor);
    out.raw(state.drawn_cells);
    out.raw(state.random_state);
    out.raw(state.call_counts);
}

bool good_drawn_cells(const services::DrawnCells& cells) {
    return std::all_of(cells.rows.begin(), cells.rows.end(), [](const auto& row) {
        // older_number is an index into numbers, so it has to be below the array's size; columns
        // count from 0 here, unlike the cursor's.
        return row.older_number < row.numbers.size() &&
               std::all_of(row.numbers.begin(), row.numbers.end(), [](const auto& number) {
                   return number.column < services::TEXT_COLUMNS;
               });
    });
}

bool read_services(Reader& in, services::MachineState& state) {
    const services::GraphicsState& g = state.graphics;
    const services::TextCursor& cursor = state.cursor;
    // g and cursor refer into state, so the reads must stay in front of the range tests: &&
    // evaluates from left to right, and the tests see what was just read. Cursor rows and columns
    // count from 1, and a column may be one past the last.
    return in.raw(state.graphics) && in.raw(state.startup_text_screen) && in.raw(state.cursor) &&
           in.raw(state.drawn_cells) && in.raw(state.random_state) && in.raw(state.call_counts) &&
           (g.mode == services::MODE_TEXT || g.mode == services::MODE_GRAPHICS) &&
           g.foreground_colour < platform::PALETTE_SIZE &&
           g.background_colour < platform::PALETTE_SIZE &&
           g.drawing_colour < platform::PALETTE_SIZE && cursor.row >= 1 &&
           cursor.row <= services::TEXT_ROWS && cursor.column >= 1 &&
           cursor.column <= services::TEXT_COLUMNS + 1 &&
           state.startup_text_screen.cursor_column >= 1 &&
           state.startup_text_screen.cursor_column <= services::STARTUP_TEXT_COLUMNS + 1 &&
           good_drawn_cells(state.drawn_cells);
}

void write_devices(Writer& out, const platform::DeviceState& devices) {
    out.raw(devices.screen);
    out.raw(devices.frames);
    // The keys are taken out of a copy, as popping empties a queue and the snapshot must stay
    // unchanged.
    platform::KeyQueue keys = devices.keys;
    std::vector<platform::Key> queued;
    while (auto key = keys.pop()) {
        queued.push_back(*key);
    }
    out.raw(static_cast<std::uint8_t>(queued.size()));
    for (const platform::Key& key : queued) {
        out.raw(key);
    }
}

bool good_screen(const platform::Framebuffer& screen) {
    const auto& pixels = screen.pixels();
    const auto& palette = screen.palette();
    // A pixel is an index into the palette, and the palette's parts are six-bit values, 0 to 63.
    return std::all_of(pixels.begin(), pixels.end(),
                       [](std::uint8_t c) { return c < platform::PALETTE_SIZE; }) &&
           std::all_of(palette.begin(), palette.end(), [](const platform::Rgb6& entry) {
               return entry.red < 64 && entry.green < 64 && entry.blue < 64;
           });
}

bool read_devices(Reader& in, platform::DeviceState& devices) {
    std::uint8_t count = 0;
    // The screen is checked as soon as it is read. The count is checked before the first push, so
    // that no more keys are pushed than a queue holds.
    if (!in.raw(devices.screen) || !good_screen(devices.screen) || !in.raw(devices.frames) ||
        !in.raw(count) || count > platform::KeyQueue::CAPACITY) {
        return false;
    }
    for (std::uint8_t i = 0; i < count; ++i) {
        platform::Key key{};
        if (!in.raw(key)) {
            return false;
        }
        // Keys are pushed in the order they were popped when saved, which restores the queue's
        // order.
        devices.keys.push(key);
    }
    return true;
}

// The level whose skill a player has; none for a skill no level gives.
std::optional<int> level_of(const session::ComputerSkill& had) {
    for (int level = session::MIN_COMPUTER_LEVEL; level <= session::MAX_COMPUTER_LEVEL; ++level) {
        const session::ComputerSkill skill = session::computer_skill(level);
        // A skill is matched by its three numbers. If two levels shared them, the lower would be
        // returned, with the same skill.
        if (had.reaction_frames == skill.reaction_frames &&
            had.look_ahead_frames == skill.look_ahead_frames &&
            had.error_pixels == skill.error_pixels) {
            return level;
        }
    }
    return std::nullopt;
}

// A player is its level and its memory, field by field; its paddle is the side it plays.
void write_player(Writer& out, const std::optional<session::PaddlePlayer>& player) {
    out.raw(player.has_value());
    if (!player) {
        return;
    }
    // A skill that matches no level is written as 0, which read_player refuses when it lies below
    // the lowest level.
    out.raw(static_cast<std::uint8_t>(level_of(player->skill()).value_or(0)));
    const session::PaddlePlayer::Memory& memory = player->memory();
    out.raw(memory.seen);
    out.raw(memory.frames);
    out.raw(memory.judged_dx);
    out.raw(memory.judged_dy);
    out.raw(memory.error);
    out.raw(memory.last_x);
    out.raw(memory.last_y);
    out.maybe(memory.arrival);
    out.raw(memory.ball_coming);
}

void write_computer(Writer& out, const session::ComputerPlayer::State& computer) {
    write_player(out, computer.left);
    write_player(out, computer.right);
    out.raw(computer.random);
}

// Each field in its range: a level's skill, so that nothing read makes the player look
// further ahead than a level does, an error no larger than that skill draws, bools 0 or 1.
bool read_player(Reader& in, session::Paddle paddle, std::optional<session::PaddlePlayer>& player) {
    player.reset();
    bool given = false;
    if (!in.raw(given)) {
        return false;
    }
    if (!given) {
        return true;
    }
    std::uint8_t level = 0;
    session::PaddlePlayer::Memory memory;
    // The level is tested directly after it is read, before a player is built from it. The fields
    // follow the order in write_player.
    if (!in.raw(level) || level < session::MIN_COMPUTER_LEVEL ||
        level > session::MAX_COMPUTER_LEVEL || !in.raw(memory.seen) || !in.raw(memory.frames) ||
        !in.raw(memory.judged_dx) || !in.raw(memory.judged_dy) || !in.raw(memory.error) ||
        !in.raw(memory.last_x) || !in.raw(memory.last_y) || !in.maybe(memory.arrival) ||
        !in.raw(memory.ball_coming)) {
        return false;
    }
    // The player is built before the error is checked because its skill holds the limit: with
    // error_pixels of 8, an error from -8 to 8 is accepted. On a refusal the player stays set, so
    // the caller must drop the whole state.
    player.emplace(paddle, level);
    const int error_limit = player->skill().error_pixels;
    if (memory.error < -error_limit || memory.error > error_limit) {
        return false;
    }
    player->remember(memory);
    return true;
}

bool read_computer(Reader& in, session::ComputerPlayer::State& computer) {
    return read_player(in, session::Paddle::left, computer.left) &&
           read_player(in, session::Paddle::right, computer.right) && in.raw(computer.random);
}

// The session's part: the script's place is kept as the count of events passed, so that a
// run loaded with the same script stands where the saved one stood.
void write_session(Writer& out, const session::SessionState& state) {
    out.raw(static_cast<std::uint64_t>(state.script.passed));
    out.maybe(state.script.clock);
    out.maybe(state.seeded_by);
    out.raw(state.recording.clock_recorded);
    // The number of lines comes ahead of them; read_held_lines needs it to size its list before
    // reading them.
    out.raw(static_cast<std::uint64_t>(state.recording.lines.size()));
    for (const auto& [poll, line] : state.recording.lines) {
        out.raw(poll);
        out.text(line);
    }
    out.text(state.input_bytes);
    out.raw(state.seconds_since_check);
    out.maybe(state.points_at_check);
    out.raw(state.input_recorded);
    out.raw(state.checks_held);
    write_computer(out, state.computer);
    out.raw(state.machine_seconds);
}

bool read_held_lines(Reader& in, session::Recorder::State& recording) {
    std::uint64_t count = 0;
    // The count is capped before the resize below, so that a wrong number cannot ask for a huge
    // amount of memory.
    if (!in.raw(recording.clock_recorded) || !in.raw(count) || count > MAX_HELD_LINES) {
        return false;
    }
    recording.lines.resize(count);
    for (auto& [poll, line] : recording.lines) {
        if (!in.raw(poll) || !in.text(line, session::MAX_SCRIPT_LINE) || !printable_line(line)) {
            return false;
        }
    }
    return true;
}

bool read_session(Reader& in, session::SessionState& state) {
    std::uint64_t passed = 0;
    // The && chain stops at the first failed read, and its order is that of write_session.
    const bool good = in.raw(passed) && in.maybe(state.script.clock) && in.maybe(state.seeded_by) &&
                      read_held_lines(in, state.recording) &&
                      in.text(state.input_bytes, services::MAX_TEXT_LENGTH) &&
                      in.raw(state.seconds_since_check) && in.maybe(state.points_at_check) &&
                      in.raw(state.input_recorded) && in.raw(state.checks_held) &&
                      read_computer(in, state.computer) && in.raw(state.machine_seconds);
    state.script.passed = static_cast<std::size_t>(passed);
    // A NaN would already fail the comparison with 0; the finiteness test is what refuses
    // infinity.
    return good && std::isfinite(state.seconds_since_check) && state.seconds_since_check >= 0 &&
           std::isfinite(state.machine_seconds) && state.machine_seconds >= 0;
}

std::string body_of(const Snapshot& snapshot) {
    Writer out;
    write_game(out, snapshot.game);
    write_services(out, snapshot.services);
    write_devices(out, snapshot.devices);
    out.raw(snapshot.wait.kind);
    out.raw(snapshot.wait.ticks);
    out.raw(snapshot.wait.seconds);
    out.raw(snapshot.ended);
    // The pointer form of any_cast gives null instead of throwing when the host keeps some other
    // type or nothing. The flag written next tells the reader whether a session follows; another
    // host's state is not saved.
    const auto* session = std::any_cast<session::SessionState>(&snapshot.host);
    out.raw(session != nullptr);
    if (session != nullptr) {
        write_session(out, *session);
    }
    return out.bytes();
}

bool read_body(std::string_view body, Snapshot& snapshot) {
    Reader in(body);
    bool has_session = false;
    if (!read_game(in, snapshot.game) || !read_services(in, snapshot.services) ||
        !read_devices(in, snapshot.devices) || !in.raw(snapshot.wait.kind) ||
        !in.raw(snapshot.wait.ticks) || !in.raw(snapshot.wait.seconds) || !in.raw(snapshot.ended) ||
        !in.raw(has_session)) {
        return false;
    }
    const platform::Wait& wait = snapshot.wait;
    // idle is the highest kind accepted, so a kind placed after it in the enumeration would need
    // this bound moved.
    if (wait.kind > platform::WaitKind::idle || !std::isfinite(wait.seconds) || wait.seconds < 0) {
        return false;
    }
    if (has_session) {
        session::SessionState session;
        if (!read_session(in, session)) {
            return false;
        }
        // Stored only once it has been read and checked in full. Without a session in the file,
        // host stays empty.
        snapshot.host = std::move(session);
    }
    // Bytes left over mean that writer and reader disagree about the layout, so they are refused
    // even though the checksum matched.
    return in.at_end();
}

// The header's lines, each "NAME VALUE"; the value of the one expected next, if it is that.
class HeaderLines {
  public:
    explicit HeaderLines(std::string_view bytes) : rest_(bytes) {}
    std::optional<std::string_view> value(std::string_view name) {
        const std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view line = rest_.substr(0, end);
        // The line is used up even when its name turns out wrong, so callers must ask for the
        // names in the file's order and cannot try a second name on the same line.
        rest_.remove_prefix(end + 1);
        // The length is tested first, so that the character after the name exists. Asked for
        // "frame", the line "frame 120" gives "120", while "frames 5" fails for want of a space.
        if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
            line[name.size()] != ' ') {
            return std::nullopt;
        }
        return line.substr(name.size() + 1);
    }
    bool blank_line() {
        if (rest_.empty() || rest_.front() != '\n') {
            return false;
        }
        rest_.remove_prefix(1);
        return true;
    }
    std::string_view rest() const { return rest_; }

  private:
    std::string_view rest_;
};

template <typename T> bool number_of(std::string_view text, T& number, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // The whole text must be the number: "12x" stops early and fails, and so does an empty text.
    // The number may have been changed even when the answer is false.
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

std::string hex64(std::uint64_t value) {
    // Sixteen digits and a closing zero. They are filled from the right, so 0x2a becomes
    // "000000000000002a"; parse_snapshot counts on the fixed width.
    char digits[17] = {};
    for (int i = 15; i >= 0; --i) {
        digits[i] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    }
    return digits;
}

} // namespace

std::string snapshot_file_text(const Snapshot& snapshot) {
    // The body is made first because the header states its size and checksum.
    const std::string body = body_of(snapshot);
    const auto* session = std::any_cast<session::SessionState>(&snapshot.host);
    // A "-" stands for a run without a session or one not seeded by a clock. Parsing requires the
    // line but does not use its value.
    const std::string clock =
        session != nullptr && session->seeded_by ? session::format_clock(*session->seeded_by) : "-";
    std::string text = std::string{SNAPSHOT_MARK} + " " + std::to_string(SNAPSHOT_VERSION) + "\n";
    text += "klot " + std::string{PROGRAM_VERSION} + "\n";
    text += "clock " + clock + "\n";
    text += "frame " + std::to_string(snapshot.devices.frames) + "\n";
    text += "size " + std::to_string(body.size()) + "\n";
    // The second newline makes the blank line that ends the header; the body begins right after
    // it.
    text += "checksum " + hex64(fnv1a(body)) + "\n\n";
    return text + body;
}

// The tests run from the outside in, so that the message fits the cause: not a snapshot, a newer
// format, a damaged header, another program version, cut short, corrupted.
std::variant<Snapshot, std::string> parse_snapshot(std::string_view bytes,
                                                   const std::string& file_name) {
    const std::string where = "klot: " + session::quoted(file_name) + ": ";
    HeaderLines header(bytes);
    int version = 0;
    const auto format = header.value(SNAPSHOT_MARK);
    if (!format || !number_of(*format, version) || version < 1) {
        return where + "not a klot snapshot";
    }
    if (version > SNAPSHOT_VERSION) {
        return where + "a snapshot of format " + std::to_string(version) + "; this klot reads " +
               std::to_string(SNAPSHOT_VERSION) + " and older";
    }
    // These calls must keep the order in which snapshot_file_text writes the lines, since each
    // uses one up. A missing value is noticed only in the test below.
    const auto maker = header.value("klot");
    const auto clock = header.value("clock");
    const auto frame = header.value("frame");
    const auto size_text = header.value("size");
    const auto checksum_text = header.value("checksum");
    std::uint64_t frames = 0;
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    if (!maker || !clock || !frame || !number_of(*frame, frames) || !size_text ||
        !number_of(*size_text, size) || !checksum_text || checksum_text->size() != 16 ||
        !number_of(*checksum_text, checksum, 16) || !header.blank_line()) {
        return where + "cut short or damaged in its first lines";
    }
    if (*maker != PROGRAM_VERSION) {
        return where + "made by klot " + session::quoted(*maker) + "; this is klot " +
               std::string{PROGRAM_VERSION} + ", which reads only its own";
    }
    const std::string_view body = header.rest();
    // Too few bytes are reported apart from other damage, with both counts, as the sign of an
    // incomplete copy. Extra bytes fall under the checksum message.
    if (body.size() < size) {
        return where + "cut short: " + std::to_string(body.size()) + " of its " +
               std::to_string(size) + " bytes";
    }
    if (body.size() > size || fnv1a(body) != checksum) {
        return where + "corrupted: its checksum does not match its bytes";
    }
    Snapshot snapshot;
    // The checksum covers only the body, so the header's frame number is compared with the one in
    // the body to catch a change there.
    if (!read_body(body, snapshot) || snapshot.devices.frames != frames) {
        return where + "corrupted: a value is out of its range";
    }
    return snapshot;
}

std::variant<Snapshot, std::string> read_snapshot_file(const std::string& path) {
    const std::optional<std::string> bytes = files::read_whole_file(path);
    if (!bytes) {
        return "klot: cannot read snapshot " + session::quoted(path);
    }
    return parse_snapshot(*bytes, path);
}

} // namespace klot::runtime
