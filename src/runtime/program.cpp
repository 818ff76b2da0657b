#include "runtime/program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/atomic_file.h"
#include "files/png_file.h"
#include "platform/quit_signal.h"
#include "runtime/error_report.h"
#include "runtime/snapshot_file.h"
#include "runtime/state_json.h"
#include "services/machine.h"
#include "services/tone_pause_end.h"
#include "session/script.h"
#include "session/session.h"

namespace klot::runtime {

namespace {

void write_error_line(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

int verdict_status(session::VerifyOutcome verdict) {
    switch (verdict) {
    case session::VerifyOutcome::agreed:
        break;
    case session::VerifyOutcome::differed:
        return DIFFERS_EXIT_STATUS;
    case session::VerifyOutcome::no_checks:
        return NO_CHECKS_EXIT_STATUS;
    case session::VerifyOutcome::cut_short:
        return CUT_SHORT_EXIT_STATUS;
    }
    return 0;
}

void wait_for_any_key(platform::Platform& host) {
    host.let_time_pass(ERROR_KEY_DELAY_SECONDS);
    host.keys().clear();
    host.wait_key_down(0);
}

} // namespace

Run::Run(Options options) : options_(std::move(options)), speed_percent_(options_.speed_percent) {}

Run::Run(Options options, int speed_percent)
    : options_(std::move(options)), speed_percent_(speed_percent) {}

std::uint64_t Run::frames() const {
    return host_ ? host_->frames() : 0;
}

std::string Run::state_text() const {
    return state_json(game_.state, frames(), machine_ ? machine_->random_state : 0);
}

bool Run::save_state(const std::string& path) const {
    if (auto failure = write_state_file(path, state_text())) {
        write_error_line("klot: " + *failure);
        return false;
    }
    return true;
}

void Run::save_outputs() {
    if (!options_.screenshot_path.empty()) {
        if (auto failure = files::save_png(host_->screen(), options_.screenshot_path)) {
            write_error_line("klot: " + *failure);
            note_output_failure();
        }
    }
    if (!options_.state_path.empty() && !save_state(options_.state_path)) {
        note_output_failure();
    }
    if (!options_.save_state_path.empty()) {
        const std::string text = snapshot_file_text(snapshot());
        if (auto failure = files::write_file_atomically(options_.save_state_path, text)) {
            write_error_line("klot: cannot write snapshot " +
                             session::quoted(options_.save_state_path) + ": " + *failure);
            note_output_failure();
        }
    }
}

// The verdict's line, and the exit status it gives the run.
int Run::report_verdict(const session::VerifyReport& report) const {
    if (report.outcome != session::VerifyOutcome::agreed) {
        write_error_line(report.message);
        return verdict_status(report.outcome);
    }
    const std::string score = session::check_value(game_.state.left_score) + ":" +
                              session::check_value(game_.state.right_score);
    std::printf("%s, final score %s\n", report.message.c_str(), score.c_str());
    return 0;
}

bool Run::screen_shown() const {
    return machine_->graphics.mode == services::MODE_GRAPHICS;
}

// The report waits for a key only where a person sits at the keyboard and the screen.
bool Run::player_at_console() {
    return options_.display == Display::window && options_.script_path.empty() && screen_shown() &&
           host_->input_source() == platform::InputSource::console && output_is_console();
}

bool Run::no_window_opened(const services::RunTimeError& error) const {
    return options_.display == Display::window && !screen_shown() &&
           error.address.segment == static_cast<std::uint16_t>(services::Service::set_screen_mode);
}

void Run::show_report_on_screen(const services::RunTimeError& error, bool wait_for_key) const {
    if (machine_->cursor.column != 1) {
        services::print_text(""); // the report starts a line of its own
    }
    services::print_text(error_report_line(error));
    if (wait_for_key) {
        services::print_text(HIT_ANY_KEY);
    }
}

// The run-time error report, on standard error and on the screen when one is shown.
void Run::report(const services::RunTimeError& error) {
    if (no_window_opened(error)) {
        // The way out first; the report, which names the failed call, after it.
        write_error_line(std::string{NO_DISPLAY_HINT});
        write_error_line(error_report_line(error));
    } else {
        std::fputs(error_report(error).c_str(), stderr);
    }
    const bool wait_for_key = player_at_console();
    if (wait_for_key) {
        write_error_line(std::string{HIT_ANY_KEY});
    }
    const services::MachineInUse in_use(*machine_);
    try {
        if (screen_shown()) {
            show_report_on_screen(error, wait_for_key);
        }
        if (wait_for_key) {
            wait_for_any_key(*host_);
        }
    } catch (const services::RunTimeError&) {
        // the report itself failed: end without the rest of it
    }
}

Snapshot Run::snapshot() {
    return {game_,          *machine_,   host_->device_state(), host_->host_state(),
            current_wait(), game_ended()};
}

std::any Run::save_point() {
    return std::shared_ptr<const Snapshot>(new Snapshot{game_, *machine_, host_->device_state(),
                                                        host_->host_state(), current_wait(),
                                                        game_ended()});
}

bool Run::game_ended() const {
    // A run its host stopped at a wait stands there still: a run from here goes on.
    return ended_ && !stopped_at_wait_;
}

platform::Wait Run::current_wait() const {
    // The step to a frame's poll does not note its wait, which is always the same.
    return game_.stage == game::Stage::frame_poll ? services::key_poll_wait() : wait_;
}

platform::Wait Run::restore(const Snapshot& snapshot) {
    game_ = snapshot.game;
    static_cast<services::MachineState&>(*machine_) = snapshot.services;
    host_->restore_devices(snapshot.devices);
    host_->restore_host_state(snapshot.host);
    wait_ = snapshot.wait;
    ended_ = snapshot.ended;
    stopped_at_wait_ = false;
    return ended_ ? platform::Wait{platform::WaitKind::ended, 0, 0} : wait_;
}

void Run::resume_from(Snapshot snapshot) {
    resume_ = std::make_unique<Snapshot>(std::move(snapshot));
}

platform::Wait Run::run_until_next_wait(platform::Flow answer) {
    // A rally's two steps a frame skip the checks of the rest: a run still to resume from a
    // snapshot, or playing a test's routine, stands before the game's first wait.
    if (answer == platform::Flow::go_on && !ended_) [[likely]] {
        if (game_.stage == game::Stage::frame_idle) {
            return game::after_idle(game_); // no service is called: the machine need not be set
        }
        if (game_.stage == game::Stage::frame_poll) {
            return run_frame();
        }
    }
    return run_routine(answer);
}

constexpr platform::Wait ENDED{platform::WaitKind::ended, 0, 0};

// Out of line, as are the steps below, so that the step after an idle pause saves no registers.
[[gnu::noinline]] platform::Wait Run::run_frame() {
    const services::MachineInUse in_use(*machine_);
    return until_ended([this] {
        wait_ = game::after_poll(game_);
        return wait_;
    });
}

[[gnu::noinline]] platform::Wait Run::run_routine(platform::Flow answer) {
    if (resume_) {
        const platform::Wait wait = restore(*resume_); // the host answers it, as it would have
        resume_.reset();
        return wait;
    }
    if (!ended_ && answer == platform::Flow::quit) {
        // The host stopped the run at its wait: the program ends as end_program ends it.
        stopped_at_wait_ = true;
        end_with(0);
    }
    if (ended_) {
        return ENDED;
    }
    const services::MachineInUse in_use(*machine_);
    return until_ended([this, answer] {
        if (!routine_) {
            wait_ = game::step(game_, answer);
            return wait_;
        }
        routine_();
        end_with(0);
        return ENDED;
    });
}

// Runs part of the routine: the program's end or a run-time error within it ends the run.
template <typename Part> platform::Wait Run::until_ended(Part part) {
    try {
        return part();
    } catch (const services::ProgramEnded& ended) {
        end_with(ended.exit_status);
    } catch (const services::RunTimeError& error) {
        error_ = error;
        end_with(ERROR_EXIT_STATUS);
    }
    return ENDED;
}

void Run::end_with(int exit_status) {
    ended_ = true;
    exit_status_ = exit_status;
}

void Run::attach(std::unique_ptr<platform::Platform> host) {
    host_ = std::move(host);
    machine_.emplace(*host_, speed_percent_);
}

int Run::play(std::unique_ptr<platform::Platform> host, const Routine& routine) {
    attach(std::move(host));
    routine_ = routine;
    platform::install_quit_signals();
    std::signal(SIGPIPE, SIG_IGN); // a bell into a closed pipe must not kill the program
    try {
        host_->drive(*this);
    } catch (const services::ProgramEnded& ended) {
        // The host ended the run between steps (a networked match that broke off).
        end_with(ended.exit_status);
    }
    if (error_) {
        report(*error_);
    }
    int exit_status = exit_status_;
    save_outputs();
    host_->close_display(); // finishes the recording, and the verdict of --verify
    if (verdict_) {
        exit_status = report_verdict(*verdict_);
    }
    if (exit_status == 0 && output_failed_) {
        exit_status = OUTPUT_FAILED_EXIT_STATUS;
    }
    std::fflush(stdout);
    return exit_status;
}

void Run::end_without_display() {
    if (!ending_without_display_ && host_) {
        ending_without_display_ = true;
        save_outputs();
        write_error_line("klot: the display went away");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(DISPLAY_LOST_EXIT_STATUS); // destructors would tear the window down against it
}

int run_program(const Options& options, std::unique_ptr<platform::Platform> host,
                const Routine& routine) {
    Run run(options);
    return run.play(std::move(host), routine);
}

bool output_is_console() {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) {
        return true;
    }
    return !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode);
}

} // namespace klot::runtime
