#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/growing_file.h"
#include "platform/pc_keys.h"
#include "session/backend_options.h"
#include "session/computer_player.h"
#include "session/script.h"
#include "session/verifier.h"

namespace klot::session {

// When a key-down came: while the game ran, or while a pause waited for it.
enum class Moment { outside_pause, in_pause };

// What ended the script's part of a pause.
enum class PauseEnd {
    key_line,    // a key line was delivered: the pause ends with its key-down
    end_line,    // an end line: the run ends
    no_key_line, // the script has no key line left: the backend waits in its own way
    input_line,  // the recorded standard input plays next: the pause ends at once
};

// How a wait ends for what a pause's script part gave; nothing when the script has no key
// line left and the backend must wait in its own way.
std::optional<platform::WaitEnd> wait_end_of(PauseEnd end);

// The real local time of day, to the hundredth.
platform::TimeOfDay local_time_of_day();

// Where a script's player stands, as a plain value: the script, the reader's place in it,
// the event it read ahead, and how many it has passed.
struct ScriptPosition {
    std::shared_ptr<const Script> script;
    std::optional<EventReader::Place> place;
    std::optional<Event> upcoming;
    std::size_t passed = 0; // events handed out or passed over, clock lines included
    std::optional<platform::TimeOfDay> clock;
};

// Walks a script's events in order. Clock lines are taken as soon as every line before them
// has been carried out, so a clock at the top is in force from the start of the run.
class ScriptPlayer {
  public:
    explicit ScriptPlayer(std::shared_ptr<const Script> script);

    // The next event when it is due with this many frames begun; it counts as carried out.
    const Event* next_due(std::uint64_t frames);
    // The next event whatever its frame count (a pause moves on at once).
    const Event* next();
    // The time of day of the latest clock line taken, if any.
    std::optional<platform::TimeOfDay> clock() const { return clock_; }
    // The next event, left where it is; null at the end. It stays where it is when next()
    // takes it, until the next call of next().
    const Event* peek();
    // Whether a key or ahead line is still to come before the recorded standard input.
    bool has_key_lines_left() const;
    bool has_script() const { return script_ != nullptr; }
    // Whether the script holds a redirected standard input's bytes (input lines or their end),
    // and they are what key polls read once the key lines before them are played.
    bool plays_input() const { return script_ && script_->plays_input; }
    // The script's end line, if it has one, and its last event.
    const Event* end_line() const {
        return script_ && script_->end_line ? &*script_->end_line : nullptr;
    }
    const Event* last_event() const {
        return script_ && script_->last_event ? &*script_->last_event : nullptr;
    }
    // The line a recording was cut short in, 0 when it ends with a whole line.
    int cut_line() const { return script_ ? script_->cut_line : 0; }
    const std::string& file_name() const;

    ScriptPosition position() const;
    // Stands where position stood: in its own script exactly there; in another script (the
    // same one read again) after as many events as it had passed.
    void go_to(const ScriptPosition& position);

  private:
    void take_clock_lines();

    std::shared_ptr<const Script> script_;
    std::optional<EventReader> reader_;
    std::unique_ptr<Event> current_;  // what next() handed out last
    std::unique_ptr<Event> upcoming_; // what peek() read ahead
    std::size_t next_ = 0;            // events handed out or passed over
    bool stopped_ = false;            // its file changed: the rest is not played
    std::optional<platform::TimeOfDay> clock_;
};

// Writes a session's script lines as they come into a file that grows, flushed with every
// check; clock lines may still go in before the lines of the frame count they were read at.
class Recorder {
  public:
    // Null records nothing; each note goes in after the header as a comment line.
    explicit Recorder(std::shared_ptr<files::GrowingFile> file,
                      const std::vector<std::string>& notes = {});

    bool active() const { return file_ != nullptr; }
    // The first time of day the game read; later reads are not recorded.
    void clock(const platform::TimeOfDay& time, std::uint64_t frames);
    // One event, stamped with its frame count.
    void line(const Event& event);
    // Hands every line before this frame count to the file; the reason when it failed.
    std::optional<std::string> flush(std::uint64_t frames);
    // Writes the rest and puts the file in place, once; the reason when it could not.
    std::optional<std::string> finish();
    // Lines of this frame count on wait in the recorder until the count moves on (or the
    // hold ends, when none is given); lines of earlier ones are written now.
    std::optional<std::string> hold_from(std::optional<std::uint64_t> frames);

    // What it still holds back: the lines not yet written, and whether the clock is in.
    struct State {
        std::vector<std::pair<std::uint64_t, std::string>> lines;
        bool clock_recorded = false;
    };
    State state() const { return {lines_, clock_recorded_}; }
    // Lines a hold has let out since the state was taken are in the file already.
    void restore(const State& state) {
        lines_ = state.lines;
        if (held_from_) {
            std::erase_if(lines_, [this](const auto& line) { return line.first < *held_from_; });
        }
        clock_recorded_ = state.clock_recorded;
    }

  private:
    std::shared_ptr<files::GrowingFile> file_;
    std::vector<std::pair<std::uint64_t, std::string>> lines_; // not yet flushed
    bool clock_recorded_ = false;
    bool finished_ = false;
    std::optional<std::uint64_t> held_from_;
};

// What a session keeps of a run, as a plain value for the run's snapshot: the script's place,
// the recording's lines held back, what the checks and the computer have seen so far, and
// the host's machine time.
struct SessionState {
    ScriptPosition script;
    Recorder::State recording;
    std::optional<VerifyReport> verdict;
    std::string input_bytes;
    double seconds_since_check = 0;
    std::optional<std::uint64_t> points_at_check;
    bool input_recorded = false;
    bool checks_held = false;
    ComputerPlayer::State computer;
    std::optional<platform::TimeOfDay> seeded_by; // the first time of day the game read
    double machine_seconds = 0;                   // the host's own, kept here for it
};

// Opens a recording's file as it grows (files::GrowingFile::open); a side file left by a
// recording cut short before any play is replaced, with a note on standard error.
std::unique_ptr<files::GrowingFile> open_recording(const std::string& path, std::string& failure);

// What both backends share: playing the script, recording the session, the time of day the
// game reads, and the end after max_frames frames.
class Session {
  public:
    Session(platform::Platform& host, const SessionOptions& options);

    // At the start of each frame: carries out every event due; Quit for an end line or when
    // the frame count has reached max_frames.
    platform::Flow deliver_due_events();
    // A pause begins: carries out the script's lines up to and including its next key line.
    PauseEnd run_pause();
    // A key-down seen live: recorded as its script line, which is read back and acted on.
    void key_down(const platform::KeyPress& press, Moment moment);
    // The fixed clock, else the script's latest clock line, else the real local time.
    platform::TimeOfDay time_of_day();
    bool has_key_lines_left() const { return player_.has_key_lines_left(); }
    // Where key polls read from: the script's keys (or the computer's), its recorded standard
    // input, else live; never live when a script is given, which is the one source of keys.
    platform::InputSource input_source(platform::InputSource live) const;
    // The next byte of standard input: the recorded one when the script holds them, else
    // what live reads, recorded. Nothing at the input's end.
    std::optional<std::uint8_t>
    read_input_byte(const std::function<std::optional<std::uint8_t>()>& live);
    // Machine time the game let pass, for the once-a-second check lines.
    void time_passes(double seconds) { seconds_since_check_ += seconds; }
    // Only the lines of frames before this count reach the recording's file for now: the
    // frames from it on may yet be played again. None: every line goes out as it comes.
    void hold_lines_from(std::optional<std::uint64_t> frames);
    // The lines held back are of frames that will never be settled: they are dropped.
    // How the session is ending, when the backend knows it first (the window was closed).
    void ending(EndHow how);
    // How it ends, as its recording's end line says.
    EndHow end_how() const { return end_how_.value_or(EndHow::game); }
    // Whether the computer plays a paddle: its keys go through the queue, not standard input.
    bool computer_plays() const { return computer_.plays(); }
    // Whether a pause is ended by the computer's serve, when no script or person ends it.
    bool computer_serves() const { return computer_.serves(); }
    // The computer's serve in a pause: its key-down, recorded like a person's.
    void computer_serve();
    // Writes the recording (a last check and the end line), once; hands over the verdict of a
    // verifying replay. A failure is reported on standard error.
    void finish();

    // The session's part of a snapshot; the recording's lines of earlier frames are written
    // out first, so the snapshot holds only those of this frame.
    SessionState state();
    // Takes up a snapshot's part: the run goes on from there, recording into this session's
    // own file.
    void restore(const SessionState& state);

  private:
    // Carries out one event; Quit for an end line or a check that differs.
    platform::Flow carry_out(const Event& event);
    void deliver_key(const Event& event, Moment moment);
    // A key-down from outside the script, recorded and then acted on as read back.
    void deliver_observed(const platform::KeyPress& press, Moment moment);
    void press_computer_key();
    void save_shot(const Event& event);
    void save_state(const Event& event);
    Check take_check() const;
    void record_check_if_due();
    // Hands every line before this frame count to the file, reporting a failure.
    void flush_recording(std::uint64_t frames);
    void report_output_failure(const std::string& message);
    void finish_verifying();
    // A signal came, or whoever runs the session gave it up.
    bool stopping() const;

    platform::Platform& host_;
    std::optional<platform::TimeOfDay> fixed_clock_;
    std::optional<std::uint64_t> max_frames_;
    std::function<bool(const std::string&)> save_state_;
    std::function<std::vector<CheckField>()> check_fields_;
    std::function<std::uint64_t()> points_scored_;
    std::function<void(const VerifyReport&)> verified_;
    std::function<void()> output_failed_;
    std::function<bool()> given_up_;
    ScriptPlayer player_;
    Recorder recorder_;
    std::optional<Verifier> verifier_;
    std::string input_bytes_; // recorded standard input due, not yet read
    double seconds_since_check_ = 0;
    std::optional<std::uint64_t> points_at_check_;
    std::optional<EndHow> end_how_;
    bool input_recorded_ = false; // a line of standard input is in the recording
    bool checks_held_ = false;    // checks wait in the recording for the first such line
    bool finished_ = false;
    ComputerPlayer computer_;
    std::optional<platform::TimeOfDay> seeded_by_;
};

// Whether a key press is Escape, which ends a run.
bool is_escape(const platform::KeyPress& press);

// A live keyboard's key-downs, as a window or a page hands them to the session: while a
// script plays the keys only Escape counts (it ends the run); otherwise the first key-down of
// a pause ends the pause and every later one is typed ahead.
class LiveKeys {
  public:
    void pause_begins() {
        moment_ = Moment::in_pause;
        pressed_in_pause_ = false;
    }
    void pause_ends() { moment_ = Moment::outside_pause; }
    bool pressed_in_pause() const { return pressed_in_pause_; }
    // Delivers the key-down; true when it asks to end the run.
    bool key_down(Session& session, const platform::KeyPress& press, bool script_plays);

  private:
    Moment moment_ = Moment::outside_pause;
    bool pressed_in_pause_ = false;
};

} // namespace klot::session
