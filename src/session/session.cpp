#include "session/session.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <variant>

#include "files/atomic_file.h"
#include "files/png_file.h"
#include "platform/quit_signal.h"

namespace klot::session {

namespace {

constexpr std::string_view RECORDING_HEADER = "# klot session recording\n";

void report(const std::string& message) {
    std::fprintf(stderr, "klot: %s\n", message.c_str());
}

std::string where(const std::string& file_name, const Event& event) {
    return file_name + ":" + std::to_string(event.line) + ": ";
}

} // namespace

platform::TimeOfDay local_time_of_day() {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return {local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
            static_cast<int>(now.tv_nsec / 10'000'000)};
}

ScriptPlayer::ScriptPlayer(std::shared_ptr<const Script> script) : script_(std::move(script)) {
    if (script_) {
        for (std::size_t i = 0; i < script_->events.size(); ++i) {
            const EventKind kind = script_->events[i].kind;
            if (kind == EventKind::key || kind == EventKind::ahead) {
                key_lines_end_ = i + 1;
            }
        }
    }
    take_clock_lines();
}

void ScriptPlayer::take_clock_lines() {
    while (script_ && next_ < script_->events.size() &&
           script_->events[next_].kind == EventKind::clock) {
        clock_ = script_->events[next_].clock;
        ++next_;
    }
}

const Event* ScriptPlayer::next() {
    if (!script_ || next_ >= script_->events.size()) {
        return nullptr;
    }
    const Event* event = &script_->events[next_];
    ++next_;
    take_clock_lines();
    return event;
}

const Event* ScriptPlayer::next_due(std::uint64_t polls) {
    if (!script_ || next_ >= script_->events.size() || script_->events[next_].poll > polls) {
        return nullptr;
    }
    return next();
}

bool ScriptPlayer::has_key_lines_left() const {
    return next_ < key_lines_end_;
}

const std::string& ScriptPlayer::file_name() const {
    static const std::string none = "script";
    return script_ ? script_->file_name : none;
}

Recorder::Recorder(std::string path) : path_(std::move(path)) {}

void Recorder::clock(const platform::TimeOfDay& time, std::uint64_t polls) {
    if (!active() || clock_recorded_) {
        return;
    }
    clock_recorded_ = true;
    // A playback may carry out keys of this poll count only after the game reads the clock:
    // placed before them, the clock is in force either way.
    auto at = lines_.end();
    while (at != lines_.begin() && std::prev(at)->first == polls) {
        --at;
    }
    Event event;
    event.kind = EventKind::clock;
    event.clock = time;
    lines_.insert(at, {polls, format_line(event)});
}

void Recorder::line(std::uint64_t poll, std::string text) {
    if (active()) {
        lines_.emplace_back(poll, std::move(text));
    }
}

std::optional<std::string> Recorder::finish() {
    if (!active() || finished_) {
        return std::nullopt;
    }
    finished_ = true;
    std::string text{RECORDING_HEADER};
    for (const auto& [poll, line] : lines_) {
        text += line;
        text += '\n';
    }
    if (auto failure = files::write_file_atomically(path_, text)) {
        return "cannot write recording '" + path_ + "': " + *failure;
    }
    return std::nullopt;
}

Session::Session(platform::Platform& machine, const BackendOptions& options)
    : machine_(machine), fixed_clock_(options.fixed_clock), max_polls_(options.max_polls),
      save_state_(options.save_state), player_(options.script), recorder_(options.record_path) {}

platform::Flow Session::deliver_due_events() {
    if (platform::quit_signalled()) {
        return platform::Flow::quit;
    }
    const std::uint64_t polls = machine_.polls();
    while (const Event* event = player_.next_due(polls)) {
        if (carry_out(*event) == platform::Flow::quit) {
            return platform::Flow::quit;
        }
    }
    return max_polls_ && polls >= *max_polls_ ? platform::Flow::quit : platform::Flow::go_on;
}

std::optional<platform::WaitEnd> wait_end_of(PauseEnd end) {
    switch (end) {
    case PauseEnd::key_line:
        return platform::WaitEnd::key_down;
    case PauseEnd::end_line:
        return platform::WaitEnd::quit;
    case PauseEnd::no_key_line:
        break;
    }
    return std::nullopt;
}

PauseEnd Session::run_pause() {
    if (platform::quit_signalled()) {
        return PauseEnd::end_line;
    }
    while (const Event* event = player_.next()) {
        if (event->kind == EventKind::key) {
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
    Event observed;
    observed.poll = machine_.polls();
    observed.kind = moment == Moment::in_pause ? EventKind::key : EventKind::ahead;
    observed.press = press;
    // Played back through the very line the recording gets, so a replay acts the same.
    deliver_key(read_back(observed), moment);
}

platform::InputSource Session::input_source() const {
    return player_.has_script() ? platform::InputSource::console
                                : machine_.platform::Platform::input_source();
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
    recorder_.clock(time, machine_.polls());
    return time;
}

void Session::finish() {
    if (auto failure = recorder_.finish()) {
        report(*failure);
    }
}

platform::Flow Session::carry_out(const Event& event) {
    switch (event.kind) {
    case EventKind::key:
    case EventKind::ahead:
        deliver_key(event, Moment::outside_pause);
        break;
    case EventKind::shot:
        save_shot(event);
        break;
    case EventKind::state:
        save_state(event);
        break;
    case EventKind::end:
        return platform::Flow::quit;
    case EventKind::clock:
        break; // taken by the player as it passes
    }
    return platform::Flow::go_on;
}

void Session::deliver_key(const Event& event, Moment moment) {
    // Outside a pause a key is recorded as typed ahead: should a pause begin before the next
    // poll, the replay must not let it end that pause.
    Event recorded = event;
    recorded.poll = machine_.polls();
    recorded.kind = moment == Moment::in_pause ? EventKind::key : EventKind::ahead;
    recorder_.line(recorded.poll, format_line(recorded));
    if (event.press.entry) {
        machine_.keys().push(*event.press.entry); // a full queue drops it, as the BIOS did
    }
}

void Session::save_shot(const Event& event) {
    if (auto failure = files::save_png(machine_.screen(), event.path)) {
        report(where(player_.file_name(), event) + *failure);
    }
}

void Session::save_state(const Event& event) {
    if (!save_state_) {
        report(where(player_.file_name(), event) + "no state to save in '" + event.path + "'");
        return;
    }
    save_state_(event.path); // it reports its own failure
}

} // namespace klot::session
