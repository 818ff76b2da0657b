#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc_keys.h"
#include "session/backend_options.h"
#include "session/script.h"

namespace klot::session {

// When a key-down came: while the game ran, or while a pause waited for it.
enum class Moment { outside_pause, in_pause };

// What ended the script's part of a pause.
enum class PauseEnd {
    key_line,    // a key line was delivered: the pause ends with its key-down
    end_line,    // an end line: the run ends
    no_key_line, // the script has no key line left: the backend waits in its own way
};

// How a wait ends for what a pause's script part gave; nothing when the script has no key
// line left and the backend must wait in its own way.
std::optional<platform::WaitEnd> wait_end_of(PauseEnd end);

// The real local time of day, to the hundredth.
platform::TimeOfDay local_time_of_day();

// Walks a script's events in order. Clock lines are taken as soon as every line before them
// has been carried out, so a clock at the top is in force from the start of the run.
class ScriptPlayer {
  public:
    explicit ScriptPlayer(std::shared_ptr<const Script> script);

    // The next event when it is due with this many polls made; it counts as carried out.
    const Event* next_due(std::uint64_t polls);
    // The next event whatever its poll count (a pause moves on at once).
    const Event* next();
    // The time of day of the latest clock line taken, if any.
    std::optional<platform::TimeOfDay> clock() const { return clock_; }
    // Whether a key or ahead line is still to come.
    bool has_key_lines_left() const;
    bool has_script() const { return script_ != nullptr; }
    const std::string& file_name() const;

  private:
    void take_clock_lines();

    std::shared_ptr<const Script> script_;
    std::size_t next_ = 0;
    std::size_t key_lines_end_ = 0; // one past the last key or ahead line
    std::optional<platform::TimeOfDay> clock_;
};

// Collects a session's script lines and writes them when the session finishes: into a
// temporary file beside the target, renamed over it, so the target is whole or absent.
class Recorder {
  public:
    explicit Recorder(std::string path); // an empty path records nothing

    bool active() const { return !path_.empty(); }
    // The first time of day the game read; later reads are not recorded.
    void clock(const platform::TimeOfDay& time, std::uint64_t polls);
    // One formatted event line, stamped with its poll count.
    void line(std::uint64_t poll, std::string text);
    // Writes the file once; a message naming the path when it could not be written.
    std::optional<std::string> finish();

  private:
    std::string path_;
    std::vector<std::pair<std::uint64_t, std::string>> lines_;
    bool clock_recorded_ = false;
    bool finished_ = false;
};

// What both backends share: playing the script, recording the session, the time of day the
// game reads, and the end after max_polls polls.
class Session {
  public:
    Session(platform::Platform& machine, const BackendOptions& options);

    // At the start of each poll: carries out every event due; Quit for an end line or when
    // the poll count has reached max_polls.
    platform::Flow deliver_due_events();
    // A pause begins: carries out the script's lines up to and including its next key line.
    PauseEnd run_pause();
    // A key-down seen live: recorded as its script line, which is read back and acted on.
    void key_down(const platform::KeyPress& press, Moment moment);
    // The fixed clock, else the script's latest clock line, else the real local time.
    platform::TimeOfDay time_of_day();
    bool has_key_lines_left() const { return player_.has_key_lines_left(); }
    // With a script, polls read the keyboard queue only: the script is the one source of
    // keys, and a redirected standard input is not read.
    platform::InputSource input_source() const;
    // Writes the recording, once; a failure is reported on standard error.
    void finish();

  private:
    // Carries out one event; Quit for an end line.
    platform::Flow carry_out(const Event& event);
    void deliver_key(const Event& event, Moment moment);
    void save_shot(const Event& event);
    void save_state(const Event& event);

    platform::Platform& machine_;
    std::optional<platform::TimeOfDay> fixed_clock_;
    std::optional<std::uint64_t> max_polls_;
    std::function<bool(const std::string&)> save_state_;
    ScriptPlayer player_;
    Recorder recorder_;
};

} // namespace klot::session
