/*
 * Runs one session of the game from a script, a live keyboard or a computer player, and writes
 * what happened as script lines that can be played again. At the start of a frame the session
 * records a check when due, carries out the script's due events, then asks the computer for a key.
 * A key reaches the host's queue through deliver_key, which records it first, whatever its source.
 * The script player reads one event ahead, and the recorder holds back lines that may still need a
 * clock line before them or that belong to frames under a hold. Snapshots copy this state out and
 * back, and finish() closes the verdict and the recording.
 */
#include "session/session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <variant>

#include "files/png_file.h"
#include "platform/quit_signal.h"

namespace klot::session {

namespace {

// Check lines come at least this often in machine time while the game plays.
constexpr double CHECK_INTERVAL_SECONDS = 1.0;

void report(const std::string& message) {
    std::fprintf(stderr, "klot: %s\n", message.c_str());
}

std::string where(const std::string& file_name, const Event& event) {
    return escaped(file_name) + ":" + std::to_string(event.line) + ": ";
}

} // namespace

platform::TimeOfDay local_time_of_day() {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // A leap second can give tm_sec 60, which is cut to 59. Nanoseconds become hundredths by whole
    // division: 987,654,321 / 10,000,000 gives 98, so the last field stays within 0 to 99.
    return {local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
            static_cast<int>(now.tv_nsec / 10'000'000)};
}

ScriptPlayer::ScriptPlayer(std::shared_ptr<const Script> script) : script_(std::move(script)) {
    if (script_) {
        reader_.emplace(*script_);
    }
    // Done before any event is handed out, so clock() already answers with a clock line at the top
    // of the script when Session picks the computer's seed in its constructor.
    take_clock_lines();
}

// Reads from the script only when nothing is held in upcoming_, so repeated calls return the same
// event. At the end it returns null each time; stopped_ makes sure that a reader's failure is
// reported once, however often peek is called afterwards.
const Event* ScriptPlayer::peek() {
    if (!upcoming_ && reader_) {
        if (auto event = reader_->next()) {
            upcoming_ = std::make_unique<Event>(std::move(*event));
        } else if (reader_->failure() && !stopped_) {
            stopped_ = true;
            report(*reader_->failure());
        }
    }
    return upcoming_.get();
}

// Passes over a run of clock lines, the last one winning. Each counts in next_, because positions
// and key_lines_end are compared against a count that includes them.
void ScriptPlayer::take_clock_lines() {
    while (const Event* event = peek()) {
        if (event->kind != EventKind::clock) {
            break;
        }
        clock_ = event->clock;
        upcoming_.reset();
        ++next_;
    }
}

const Event* ScriptPlayer::next() {
    if (peek() == nullptr) {
        return nullptr;
    }
    // Moving the unique_ptr moves ownership and not the event, so a pointer from peek() stays good
    // after this. The event handed out before it is destroyed here. The clock lines that follow
    // are taken before the caller acts on the returned event.
    current_ = std::move(upcoming_); // the event stays where peek found it
    ++next_;
    take_clock_lines();
    return current_.get();
}

const Event* ScriptPlayer::next_due(std::uint64_t frames) {
    const Event* event = peek();
    // An event is due once the count has reached its frame: one stamped 120 is held back at 119
    // and handed out at 120 or later.
    if (event == nullptr || event->frame > frames) {
        return nullptr;
    }
    return next();
}

bool ScriptPlayer::has_key_lines_left() const {
    // next_ does not count the event waiting in upcoming_, so a key line that has been peeked at
    // but not taken is still left. A script that stopped on a failure has none left, whatever the
    // count says.
    return script_ && !stopped_ && next_ < script_->key_lines_end;
}

ScriptPosition ScriptPlayer::position() const {
    ScriptPosition position{script_, std::nullopt, std::nullopt, next_, clock_};
    if (reader_) {
        position.place = reader_->place();
    }
    // The reader's place is already past the event read ahead, so that event has to travel with
    // the position or it would be lost on return.
    if (upcoming_) {
        position.upcoming = *upcoming_;
    }
    return position;
}

// Within the same script object the reader jumps to the saved place and the event read ahead is
// put back. Otherwise the script is read from its start and events are dropped until as many are
// passed as before: with passed at 7, seven are discarded without being carried out, clock lines
// among them. The saved clock is set last, over whatever was picked up on the way.
void ScriptPlayer::go_to(const ScriptPosition& position) {
    upcoming_.reset();
    current_.reset();
    if (position.script == script_ && position.place && reader_) {
        reader_->go_to(*position.place);
        if (position.upcoming) {
            upcoming_ = std::make_unique<Event>(*position.upcoming);
        }
        next_ = position.passed;
    } else {
        if (script_) {
            reader_.emplace(*script_);
        }
        for (next_ = 0; next_ < position.passed && peek() != nullptr; ++next_) {
            upcoming_.reset();
        }
        take_clock_lines();
    }
    clock_ = position.clock;
}

const std::string& ScriptPlayer::file_name() const {
    // The function returns a reference, so the fallback name needs storage that outlives the call.
    static const std::string none = "script";
    return script_ ? script_->file_name : none;
}

Recorder::Recorder(std::shared_ptr<files::GrowingFile> file, const std::vector<std::string>& notes)
    : file_(std::move(file)) {
    if (file_) {
        file_->append(recording_header());
        for (const std::string& note : notes) {
            file_->append("# " + note + "\n");
        }
        file_->write_pending(); // a program killed at once still leaves a file that says what it is
    }
}

void Recorder::clock(const platform::TimeOfDay& time, std::uint64_t frames) {
    if (!active() || clock_recorded_) {
        return;
    }
    clock_recorded_ = true;
    // A playback may carry out keys of this frame count only after the game reads the clock:
    // placed before them, the clock is in force either way.
    auto at = lines_.end();
    while (at != lines_.begin() && std::prev(at)->first == frames) {
        --at;
    }
    Event event;
    event.kind = EventKind::clock;
    event.clock = time;
    lines_.insert(at, {frames, format_line(event)});
}

void Recorder::line(const Event& event) {
    if (!active() || finished_) {
        return;
    }
    // Until the clock is recorded a line has to wait, since text already given to the file cannot
    // have a clock line put before it. Lines at or past the hold wait as well.
    if (!clock_recorded_ || (held_from_ && event.frame >= *held_from_)) {
        lines_.emplace_back(event.frame, format_line(event));
        return;
    }
    // With the clock in place nothing goes in before a line any more: it goes straight out,
    // however many lines one frame records.
    for (const auto& [frame, text] : lines_) {
        file_->append(text);
        file_->append("\n");
    }
    lines_.clear();
    file_->append(format_line(event));
    file_->append("\n");
}

std::optional<std::string> Recorder::flush(std::uint64_t frames) {
    if (!active() || finished_) {
        return std::nullopt;
    }
    if (held_from_) {
        // The hold caps what may go out: with a hold from 100, flush(101) still writes only lines
        // stamped below 100.
        frames = std::min(frames, *held_from_);
    }
    auto kept = lines_.begin();
    // Stops at the first line that is not before the limit, even if an earlier stamp follows it,
    // so the file keeps the order in which lines were recorded.
    while (kept != lines_.end() && kept->first < frames) {
        file_->append(kept->second);
        file_->append("\n");
        ++kept;
    }
    lines_.erase(lines_.begin(), kept);
    return file_->flush();
}

std::optional<std::string> Recorder::finish() {
    if (!active() || finished_) {
        return std::nullopt;
    }
    // The hold is not consulted here: what still waits is written, since no later call will write
    // it. After finished_ is set, line and flush do nothing.
    for (const auto& [frame, line] : lines_) {
        file_->append(line);
        file_->append("\n");
    }
    lines_.clear();
    finished_ = true;
    return file_->finish();
}

std::optional<std::string> Recorder::hold_from(std::optional<std::uint64_t> frames) {
    // Set before the flush, because flush caps its limit by held_from_. With no hold given, the
    // cap is gone and the largest count lets every waiting line out.
    held_from_ = frames;
    return flush(frames.value_or(std::numeric_limits<std::uint64_t>::max()));
}

std::unique_ptr<files::GrowingFile> open_recording(const std::string& path, std::string& failure) {
    std::unique_ptr<files::GrowingFile> file =
        files::GrowingFile::open(path, failure, holds_nothing_played);
    if (file && file->replaced_side_file()) {
        report(quoted(file->side_path()) +
               ", left by a recording cut short before any play, is replaced");
    }
    return file;
}

namespace {

std::shared_ptr<files::GrowingFile> recording_file(const SessionOptions& options) {
    // A file that is already open takes precedence over a path. With neither, or when opening
    // fails, the result is null, and the recorder built from it stays inactive while the session
    // runs on.
    if (options.record_file || options.record_path.empty()) {
        return options.record_file;
    }
    std::string failure;
    std::shared_ptr<files::GrowingFile> file = open_recording(options.record_path, failure);
    if (!file) {
        report("cannot write recording: " + failure);
    }
    return file;
}

} // namespace

Session::Session(platform::Platform& host, const SessionOptions& options)
    : host_(host), fixed_clock_(options.fixed_clock), max_frames_(options.max_frames),
      save_state_(options.save_state), check_fields_(options.check_fields),
      points_scored_(options.points_scored), verified_(options.verified),
      output_failed_(options.output_failed), given_up_(options.given_up), player_(options.script),
      recorder_(recording_file(options), options.record_notes),
      computer_(options.computer, computer_seed(fixed_clock_      ? *fixed_clock_
                                                : player_.clock() ? *player_.clock()
                                                                  : local_time_of_day())) {
    if (options.verify) {
        verifier_.emplace(player_.file_name());
        // A verifying replay needs a place to stop. With no end line and no frame limit, a last
        // event at frame 900 makes the run quit when 900 frames have begun, after that frame's
        // events are carried out. A script without events gives 0, so the run quits at its first
        // frame.
        const Event* last = player_.last_event();
        if (player_.end_line() == nullptr && !max_frames_) {
            max_frames_ = last != nullptr ? last->frame : 0; // a recording cut short ends there
        }
    }
    // recording_file has already reported the reason, but it knows only the options and runs
    // during member initialization, so the failure callback is called from here.
    if (!options.record_path.empty() && !recorder_.active() && output_failed_) {
        output_failed_();
    }
}

bool Session::stopping() const {
    return platform::quit_signalled() || (given_up_ && given_up_());
}

platform::Flow Session::deliver_due_events() {
    if (stopping()) {
        ending(EndHow::signal);
        return platform::Flow::quit;
    }
    // Taken before this frame's events, so the check line stands ahead of the keys recorded for
    // the frame, and a replay compares at the same point.
    record_check_if_due();
    const std::uint64_t frames = host_.frames();
    while (const Event* event = player_.next_due(frames)) {
        if (carry_out(*event) == platform::Flow::quit) {
            return platform::Flow::quit;
        }
    }
    // Tested after the events, so that those stamped with the last frame are still carried out. An
    // end line among them has already returned, with its own reason for the ending.
    if (max_frames_ && frames >= *max_frames_) {
        ending(EndHow::frames);
        return platform::Flow::quit;
    }
    press_computer_key(); // after the script's keys, so that it sees them queued
    return platform::Flow::go_on;
}

Check Session::take_check() const {
    Check check;
    check.frame = host_.frames();
    if (check_fields_) {
        check.fields = check_fields_();
    }
    check.screen = screen_hash(host_.screen());
    return check;
}

void Session::record_check_if_due() {
    if (!recorder_.active() || !check_fields_) {
        return;
    }
    const std::optional<std::uint64_t> points =
        points_scored_ ? std::optional<std::uint64_t>{points_scored_()} : std::nullopt;
    const bool first = !points_at_check_.has_value();
    // With points_scored_ given, a check is skipped only if less than a second of machine time has
    // passed and the points have not changed: at 0.4 seconds the same score records nothing, while
    // a new score records a check at once.
    if (!first && seconds_since_check_ < CHECK_INTERVAL_SECONDS && points == points_at_check_) {
        return;
    }
    seconds_since_check_ = 0;
    points_at_check_ = points.value_or(0);
    Event event;
    event.frame = host_.frames();
    event.kind = EventKind::check;
    event.check = std::make_shared<const Check>(take_check());
    recorder_.line(event);
    // A replay passes pauses by a standard input only once the file holds a line of it: until
    // the first is recorded the checks wait, so that no check reaches the file without it.
    checks_held_ = !input_recorded_ && host_.input_source() == platform::InputSource::stream;
    if (!checks_held_) {
        // flush writes lines strictly below its limit, so the check just recorded at this frame
        // needs the count plus one.
        flush_recording(event.frame + 1);
    }
}

void Session::flush_recording(std::uint64_t frames) {
    if (auto failure = recorder_.flush(frames)) {
        report_output_failure("cannot write recording " + *failure);
    }
}

void Session::report_output_failure(const std::string& message) {
    report(message);
    if (output_failed_) {
        output_failed_();
    }
}

void Session::hold_lines_from(std::optional<std::uint64_t> frames) {
    if (auto failure = recorder_.hold_from(frames)) {
        report_output_failure("cannot write recording " + *failure);
    }
}

void Session::ending(EndHow how) {
    // The first reason stays. A signal noted here is not replaced when the backend later winds
    // down and gives another.
    if (!end_how_) {
        end_how_ = how;
    }
}

platform::InputSource Session::input_source(platform::InputSource live) const {
    // The order matters: a script may hold key lines followed by standard input bytes, and polls
    // must not turn to the stream while key lines remain.
    if (player_.has_key_lines_left() || computer_.plays()) {
        return platform::InputSource::console;
    }
    if (player_.plays_input()) {
        return platform::InputSource::stream;
    }
    // With a script, it is the one source of keys: a live standard input is not read.
    return verifier_ || player_.has_script() ? platform::InputSource::console : live;
}

std::optional<std::uint8_t>
Session::read_input_byte(const std::function<std::optional<std::uint8_t>()>& live) {
    std::optional<std::uint8_t> byte;
    if (player_.plays_input()) {
        // carry_out fills input_bytes_ as input lines fall due, and bytes leave from the front in
        // that order. An empty buffer means that the recorded input has run out and ends the run;
        // live is not asked.
        if (!input_bytes_.empty()) {
            byte = static_cast<std::uint8_t>(input_bytes_.front());
            input_bytes_.erase(0, 1);
        }
    } else {
        byte = live();
    }
    if (!byte) {
        // A live read can also come back empty because a signal cut it short, so stopping() is
        // asked before the ending is put down to the input.
        ending(stopping() ? EndHow::signal : EndHow::input);
        return byte;
    }
    Event event;
    // Read by the key poll after frames() - 1 had begun: the replay carries it out just before.
    event.frame = host_.frames() > 0 ? host_.frames() - 1 : 0;
    event.kind = EventKind::input;
    // A byte is recorded whether it was read live or came from the script, so recording a replay
    // gives input lines again.
    event.byte = *byte;
    recorder_.line(event);
    input_recorded_ = true;
    if (checks_held_) {
        checks_held_ = false;
        // The input line is now in the recorder, so the checks that waited for it may go out; the
        // plus one takes in lines of the current frame count.
        flush_recording(host_.frames() + 1);
    }
    return byte;
}

std::optional<platform::WaitEnd> wait_end_of(PauseEnd end) {
    switch (end) {
    case PauseEnd::key_line:
        return platform::WaitEnd::key_down;
    case PauseEnd::end_line:
        return platform::WaitEnd::quit;
    case PauseEnd::input_line:
        return platform::WaitEnd::key_down;
    case PauseEnd::no_key_line:
        break;
    }
    return std::nullopt;
}

PauseEnd Session::run_pause() {
    if (stopping()) {
        ending(EndHow::signal);
        return PauseEnd::end_line;
    }
    // Returns without taking an event: the input lines stay in the script for deliver_due_events
    // to hand out at their own frames.
    if (!player_.has_key_lines_left() && player_.plays_input()) {
        return PauseEnd::input_line; // a redirected input ended the pause at once
    }
    // Takes events whatever their frame. With an ahead line, a shot and a key line next, the first
    // two are carried out and the key line ends the pause. If no key line follows, the script is
    // carried out to its end, unless an end line or a failed check stops it first.
    while (const Event* event = player_.next()) {
        if (event->kind == EventKind::key) {
            computer_.person_pressed(); // a script plays a person's keys
            deliver_key(*event, Moment::in_pause);
            return PauseEnd::key_line;
        }
        if (carry_out(*event) == platform::Flow::quit) {
            return PauseEnd::end_line;
        }
    }
    return PauseEnd::no_key_line;
}

void Session::key_down(const platform::KeyPress& press, Moment moment) {
    computer_.person_pressed();
    deliver_observed(press, moment);
}

void Session::computer_serve() {
    // Unlike key_down, this does not call person_pressed, so the serve is not taken for a person's
    // key.
    deliver_observed(ComputerPlayer::serve_key(), Moment::in_pause);
}

void Session::press_computer_key() {
    // Asked only when it plays: an empty answer read back from memory stalls every frame.
    if (!computer_.plays()) {
        return;
    }
    if (auto press = computer_.frame_key(host_.keys().empty())) {
        deliver_observed(*press, Moment::outside_pause);
    }
}

void Session::deliver_observed(const platform::KeyPress& press, Moment moment) {
    Event observed;
    observed.frame = host_.frames();
    // The kind decides what a replay does with the line: run_pause ends the pause on a key line,
    // while an ahead line only queues its key.
    observed.kind = moment == Moment::in_pause ? EventKind::key : EventKind::ahead;
    observed.press = press;
    // Played back through the very line the recording gets, so a replay acts the same.
    deliver_key(read_back(observed), moment);
}

platform::TimeOfDay Session::time_of_day() {
    platform::TimeOfDay time{};
    if (fixed_clock_) {
        time = *fixed_clock_;
    } else if (auto clock = player_.clock()) {
        time = *clock;
    } else {
        time = local_time_of_day();
    }
    // Passed on whichever source supplied it, so the recording also gets a clock line when the
    // time was fixed or came from the script. Both the recorder and seeded_by_ keep just the first
    // reading.
    recorder_.clock(time, host_.frames());
    if (!seeded_by_) {
        seeded_by_ = time;
    }
    return time;
}

SessionState Session::state() {
    // Must come before recorder_.state(): a line copied into the snapshot and also written to the
    // file would be written a second time after a restore.
    if (auto failure = recorder_.flush(host_.frames())) {
        report_output_failure("cannot write recording: " + *failure);
    }
    SessionState state;
    state.script = player_.position();
    state.recording = recorder_.state();
    if (verifier_) {
        state.verdict = verifier_->report();
    }
    state.input_bytes = input_bytes_;
    state.seconds_since_check = seconds_since_check_;
    state.points_at_check = points_at_check_;
    state.input_recorded = input_recorded_;
    state.checks_held = checks_held_;
    state.computer = computer_.state();
    state.seeded_by = seeded_by_;
    return state;
}

void Session::restore(const SessionState& state) {
    player_.go_to(state.script);
    recorder_.restore(state.recording);
    if (verifier_ && state.verdict) {
        verifier_->restore(*state.verdict);
    }
    input_bytes_ = state.input_bytes;
    seconds_since_check_ = state.seconds_since_check;
    points_at_check_ = state.points_at_check;
    input_recorded_ = state.input_recorded;
    checks_held_ = state.checks_held;
    computer_.restore(state.computer);
    seeded_by_ = state.seeded_by;
    // ending() keeps the first reason it is given, so one left from before the restore would
    // otherwise stand as the ending of the resumed run.
    end_how_.reset();
}

void Session::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    if (verifier_) {
        finish_verifying();
    }
    if (!recorder_.active()) {
        return;
    }
    if (check_fields_) {
        Event check;
        check.frame = host_.frames();
        check.kind = EventKind::check;
        check.check = std::make_shared<const Check>(take_check());
        // The last check goes in before the end line, because a replay stops at the end line;
        // finish_verifying also looks for closing checks ahead of it.
        recorder_.line(check);
    }
    Event end;
    end.frame = host_.frames();
    end.kind = EventKind::end;
    end.how = end_how();
    recorder_.line(end);
    if (auto failure = recorder_.finish()) {
        report_output_failure("cannot write recording " + *failure);
    }
}

void Session::finish_verifying() {
    const std::uint64_t frames = host_.frames();
    // Checks taken as the recording ended stand at the last frame, after the replay's end.
    while (const Event* event = player_.peek()) {
        if (event->frame > frames || event->kind == EventKind::end) {
            break;
        }
        player_.next();
        if (event->kind == EventKind::check && !verifier_->compare(*event, take_check())) {
            break;
        }
    }
    const Event* next = player_.peek();
    // An end line at exactly this count agrees with the replay and is passed. What next then
    // points to is what the replay did not reach: after ending at frame 500, an event at 620 is
    // handed to the verifier as left over, while null means that nothing remains.
    while (next != nullptr && next->kind == EventKind::end && next->frame == frames) {
        player_.next();
        next = player_.peek();
    }
    verifier_->replay_ended(frames, player_.end_line(), next, player_.cut_line());
    if (verified_) {
        verified_(verifier_->report());
    }
}

platform::Flow Session::carry_out(const Event& event) {
    switch (event.kind) {
    case EventKind::key:
    case EventKind::ahead:
        computer_.person_pressed();
        deliver_key(event, Moment::outside_pause);
        break;
    case EventKind::shot:
        save_shot(event);
        break;
    case EventKind::state:
        save_state(event);
        break;
    case EventKind::input:
        // Only stored here; the game gets the byte when it next calls read_input_byte. Where char
        // is signed, 200 is held as -56, and the cast back to uint8_t on reading gives 200 again.
        input_bytes_ += static_cast<char>(event.byte);
        break;
    case EventKind::check:
        // Without a verifier, check lines in a script are passed over and the run goes on.
        if (verifier_ && !verifier_->compare(event, take_check())) {
            ending(EndHow::script);
            return platform::Flow::quit;
        }
        break;
    case EventKind::end:
        ending(event.how);
        return platform::Flow::quit;
    case EventKind::clock:
        break; // taken by the player as it passes
    }
    return platform::Flow::go_on;
}

void Session::deliver_key(const Event& event, Moment moment) {
    // Outside a pause a key is recorded as typed ahead: should a pause begin before the next
    // frame, the replay must not let it end that pause.
    Event recorded = event;
    // Stamped with the current count and not the script's: a key line for frame 40 that ends a
    // pause at frame 35 is recorded at 35, where it really took effect.
    recorded.frame = host_.frames();
    recorded.kind = moment == Moment::in_pause ? EventKind::key : EventKind::ahead;
    recorder_.line(recorded);
    // A press without an entry is still recorded but puts nothing in the queue.
    if (event.press.entry) {
        host_.keys().push(*event.press.entry); // a full queue drops it, as the BIOS did
    }
}

void Session::save_shot(const Event& event) {
    if (auto failure = files::save_png(host_.screen(), event.path)) {
        report_output_failure(where(player_.file_name(), event) + *failure);
    }
}

void Session::save_state(const Event& event) {
    // With no way to save a state, the line is reported and skipped; output_failed_ is called only
    // for a save that was tried and failed.
    if (!save_state_) {
        report(where(player_.file_name(), event) + "no state to save in '" + event.path + "'");
        return;
    }
    if (!save_state_(event.path) && output_failed_) {
        output_failed_(); // it reported its own failure
    }
}

bool is_escape(const platform::KeyPress& press) {
    constexpr std::uint8_t ESCAPE = 27;
    return press.entry && press.entry->char_code == ESCAPE;
}

bool LiveKeys::key_down(Session& session, const platform::KeyPress& press, bool script_plays) {
    // The key is not passed to the session while a script plays. Without a script, Escape is
    // delivered like other keys and the result is false.
    if (script_plays) {
        return is_escape(press);
    }
    // Copied before moment_ changes, since the session needs the moment at which this key came. Of
    // two presses in one pause, the first is delivered as in_pause and the second as
    // outside_pause, even if pause_ends() has not been called yet.
    const Moment moment = moment_;
    if (moment == Moment::in_pause) {
        pressed_in_pause_ = true;
        moment_ = Moment::outside_pause;
    }
    session.key_down(press, moment); // recorded, then queued from what was recorded
    return false;
}

} // namespace klot::session
