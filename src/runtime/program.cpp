#include "runtime/program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/png_file.h"
#include "game/game.h"
#include "game/game_state.h"
#include "platform/quit_signal.h"
#include "runtime/error_report.h"
#include "runtime/state_json.h"
#include "services/machine.h"
#include "services/tone_pause_end.h"
#include "session/session.h"

namespace klot::runtime {

namespace {

// Everything one run owns; made afresh for each run.
struct Run {
    Run(const Options& run_options, std::unique_ptr<platform::Platform> run_hardware)
        : options(run_options), hardware(std::move(run_hardware)),
          machine(*hardware, options.speed_percent) {}

    Options options;
    std::unique_ptr<platform::Platform> hardware;
    services::Machine machine;
};

// The run under way, for the end of a run whose display went away: that end comes from
// inside the X library, which hands the program no context.
Run* running = nullptr;

void write_error_line(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

// What the session tells the running run as it ends: kept apart from Run, which the session's
// callbacks, made before the run, cannot reach.
struct Outcome {
    bool output_failed = false;
    std::optional<session::VerifyReport> verdict;
};

Outcome outcome;

void save_outputs(Run& run) {
    if (!run.options.screenshot_path.empty()) {
        if (auto failure = files::save_png(run.hardware->screen(), run.options.screenshot_path)) {
            write_error_line("klot: " + *failure);
            note_output_failure();
        }
    }
    if (!run.options.state_path.empty()) {
        if (auto failure = write_state_file(run.options.state_path)) {
            write_error_line("klot: " + *failure);
            note_output_failure();
        }
    }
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

// The verdict's line, and the exit status it gives the run.
int report_verdict(const session::VerifyReport& report) {
    if (report.outcome != session::VerifyOutcome::agreed) {
        write_error_line(report.message);
        return verdict_status(report.outcome);
    }
    const std::string score = session::check_value(game::game_state.left_score) + ":" +
                              session::check_value(game::game_state.right_score);
    std::printf("%s, final score %s\n", report.message.c_str(), score.c_str());
    return 0;
}

bool screen_shown(const Run& run) {
    return run.machine.graphics.mode == services::MODE_GRAPHICS;
}

// The report waits for a key only where a person sits at the keyboard and the screen.
bool player_at_console(Run& run) {
    return run.options.display == Display::window && run.options.script_path.empty() &&
           screen_shown(run) && run.hardware->input_source() == platform::InputSource::console &&
           output_is_console();
}

bool no_window_opened(const Run& run, const services::RunTimeError& error) {
    return run.options.display == Display::window && !screen_shown(run) &&
           error.address.segment == static_cast<std::uint16_t>(services::Service::set_screen_mode);
}

void show_report_on_screen(const Run& run, const services::RunTimeError& error, bool wait_for_key) {
    if (run.machine.cursor.column != 1) {
        services::print_text(""); // the report starts a line of its own
    }
    services::print_text(error_report_line(error));
    if (wait_for_key) {
        services::print_text(HIT_ANY_KEY);
    }
}

void wait_for_any_key(platform::Platform& hardware) {
    hardware.let_time_pass(ERROR_KEY_DELAY_SECONDS);
    hardware.keys().clear();
    hardware.wait_key_down(0);
}

// The run-time error report, on standard error and on the screen when one is shown.
void report(Run& run, const services::RunTimeError& error) {
    if (no_window_opened(run, error)) {
        // The way out first; the report, which names the failed call, after it.
        write_error_line(std::string{NO_DISPLAY_HINT});
        write_error_line(error_report_line(error));
    } else {
        std::fputs(error_report(error).c_str(), stderr);
    }
    const bool wait_for_key = player_at_console(run);
    if (wait_for_key) {
        write_error_line(std::string{HIT_ANY_KEY});
    }
    try {
        if (screen_shown(run)) {
            show_report_on_screen(run, error, wait_for_key);
        }
        if (wait_for_key) {
            wait_for_any_key(*run.hardware);
        }
    } catch (const services::RunTimeError&) {
        // the report itself failed: end without the rest of it
    }
}

int play(Run& run, const Routine& routine) {
    try {
        routine();
        return 0;
    } catch (const services::ProgramEnded& ended) {
        return ended.exit_status;
    } catch (const services::RunTimeError& error) {
        report(run, error);
        return ERROR_EXIT_STATUS;
    }
}

} // namespace

int run_program(const Options& options, std::unique_ptr<platform::Platform> hardware,
                const Routine& routine) {
    Run run(options, std::move(hardware));
    running = &run;
    const services::MachineInUse in_use(run.machine);
    game::game_state = {};
    platform::install_quit_signals();
    std::signal(SIGPIPE, SIG_IGN); // a bell into a closed pipe must not kill the program
    outcome = {};
    int exit_status = play(run, routine ? routine : Routine{game::game_main});
    save_outputs(run);
    run.hardware->close_display(); // finishes the recording, and the verdict of --verify
    if (outcome.verdict) {
        exit_status = report_verdict(*outcome.verdict);
    }
    if (exit_status == 0 && outcome.output_failed) {
        exit_status = OUTPUT_FAILED_EXIT_STATUS;
    }
    running = nullptr;
    std::fflush(stdout);
    return exit_status;
}

void end_without_display() {
    static bool ending = false;
    if (!ending && running != nullptr) {
        ending = true;
        save_outputs(*running);
        write_error_line("klot: the display went away");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(DISPLAY_LOST_EXIT_STATUS); // destructors would tear the window down against it
}

void note_output_failure() {
    outcome.output_failed = true;
}

void note_verdict(const session::VerifyReport& report) {
    outcome.verdict = report;
}

bool output_is_console() {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) {
        return true;
    }
    return !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode);
}

} // namespace klot::runtime
