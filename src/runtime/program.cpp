#include "runtime/program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/png_file.h"
#include "platform/quit_signal.h"
#include "runtime/error_report.h"
#include "runtime/machine_clock.h"
#include "runtime/state_json.h"
#include "services/screen_and_boxes.h"
#include "services/system.h"
#include "services/text_output.h"
#include "session/session.h"

namespace klot::runtime {

namespace {

struct RunningProgram {
    Options options;
    std::unique_ptr<platform::Platform> machine;
};

RunningProgram program;

void write_error_line(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

void end_hook(int exit_status) {
    shut_down(exit_status);
}

void save_outputs() {
    if (!program.options.screenshot_path.empty()) {
        if (auto failure =
                files::save_png(program.machine->screen(), program.options.screenshot_path)) {
            write_error_line("klot: " + *failure);
        }
    }
    if (!program.options.state_path.empty()) {
        if (auto failure = write_state_file(program.options.state_path)) {
            write_error_line("klot: " + *failure);
        }
    }
}

bool screen_shown() {
    return services::graphics().mode == services::MODE_GRAPHICS;
}

// The report waits for a key only where a person sits at the keyboard and the screen.
bool player_at_console() {
    return program.options.display == Display::window && program.options.script_path.empty() &&
           screen_shown() && program.machine->input_source() == platform::InputSource::console &&
           output_is_console();
}

bool no_window_opened(const services::RunTimeError& error) {
    return program.options.display == Display::window && !screen_shown() &&
           error.address.segment == static_cast<std::uint16_t>(services::Service::set_screen_mode);
}

void show_report_on_screen(const services::RunTimeError& error, bool wait_for_key) {
    if (services::text_cursor().column != 1) {
        services::print_text(""); // the report starts a line of its own
    }
    services::print_text(error_report_line(error));
    if (wait_for_key) {
        services::print_text(HIT_ANY_KEY);
    }
}

void wait_for_any_key() {
    platform::Platform& machine = *program.machine;
    machine.let_time_pass(ERROR_KEY_DELAY_SECONDS);
    machine.keys().clear();
    machine.wait_key_down(0);
}

// Never opens, never has a key; enough for the game to find out that there is no screen.
class DisplaylessPlatform : public platform::Platform {
  public:
    bool open_display() override { return false; }
    void close_display() override {}
    platform::WaitEnd wait_key_down(std::uint32_t) override { return platform::WaitEnd::quit; }
    platform::Flow let_time_pass(double) override { return platform::Flow::go_on; }
    platform::TimeOfDay time_of_day() override { return session::local_time_of_day(); }

  protected:
    platform::Flow deliver_due_events() override { return platform::Flow::go_on; }
};

} // namespace

void start_program(const Options& options, std::unique_ptr<platform::Platform> machine) {
    program.options = options;
    program.machine = std::move(machine);
    services::attach_platform(*program.machine);
    services::install_hooks({end_hook, report_run_time_error, pass_idle_time});
    platform::install_quit_signals();
    std::signal(SIGPIPE, SIG_IGN); // a bell into a closed pipe must not kill the program
}

void shut_down(int exit_status) {
    static bool shutting_down = false;
    if (!shutting_down) {
        shutting_down = true;
        save_outputs();
        program.machine->close_display();
    }
    std::fflush(stdout);
    std::exit(exit_status);
}

void end_without_display() {
    static bool ending = false;
    if (!ending) {
        ending = true;
        save_outputs();
        write_error_line("klot: the display went away");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(DISPLAY_LOST_EXIT_STATUS); // destructors would tear the window down against it
}

void report_run_time_error(const services::RunTimeError& error) {
    static bool reporting = false;
    if (reporting) {
        shut_down(ERROR_EXIT_STATUS); // the report itself failed: end without it
    }
    reporting = true;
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
    if (screen_shown()) {
        show_report_on_screen(error, wait_for_key);
    }
    if (wait_for_key) {
        wait_for_any_key();
    }
    shut_down(ERROR_EXIT_STATUS);
}

void pass_idle_time(std::uint64_t steps) {
    const double seconds = frame_seconds(steps, program.options.speed_percent);
    if (program.machine->let_time_pass(seconds) == platform::Flow::quit) {
        shut_down(0); // the window was closed, or the run's frames are played
    }
}

bool output_is_console() {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) {
        return true;
    }
    return !S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode);
}

std::unique_ptr<platform::Platform> make_displayless_platform() {
    return std::make_unique<DisplaylessPlatform>();
}

} // namespace klot::runtime
