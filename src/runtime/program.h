#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "game/game.h"
#include "platform/platform.h"
#include "runtime/options.h"
#include "runtime/snapshot.h"
#include "services/machine.h"
#include "services/run_time_error.h"
#include "session/verifier.h"

namespace klot::runtime {

// Exit status after a run-time error. The original handed back 0 even then; a failure
// reported as success helps no script that runs the game, so ours says 1.
constexpr int ERROR_EXIT_STATUS = 1;

// How long the error report lets keys already on their way arrive before it empties the
// queue and waits for a fresh one.
constexpr double ERROR_KEY_DELAY_SECONDS = 0.25;

// What a run plays on its machine in tests instead of the game: a few service calls, which
// block where they wait.
using Routine = std::function<void()>;

// One run of the program: the game on a machine switched on afresh, driven by the host it is
// given, and what the run is told as it plays. It holds everything the run changes, so runs
// on two threads never meet. It is made before its host, so that the host's callbacks (state
// lines, checks, the computer's look, the verdict) can be handed the run itself.
class Run final : public platform::RunSteps {
  public:
    explicit Run(Options options);
    // A run whose machine runs at this speed rather than --speed (a match's agreed speed).
    Run(Options options, int speed_percent);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() = default;

    // Plays until the program ends (Escape, the end of input, a closed window, a run-time
    // error, which it reports), then saves the screenshot and state asked for, gives the
    // display back and flushes standard output. Returns the exit status. Once only.
    int play(std::unique_ptr<platform::Platform> host, const Routine& routine = {});
    // For a run its caller steps itself rather than play: the run's host and machine, its
    // first step still to come. The host answers the waits; no outputs are saved at the end.
    void attach(std::unique_ptr<platform::Platform> host);
    platform::Platform& host() { return *host_; }
    const platform::Platform& host() const { return *host_; }
    // Runs the game to its next wait, on the run's machine; ended once the program has ended.
    // A run given a snapshot to resume from first stands where it stood: its first call
    // returns the snapshot's wait.
    platform::Wait run_until_next_wait(platform::Flow answer) override;
    // A snapshot, for a host that goes back to it; made where it is kept, so that a match
    // that takes one each frame copies the screen once.
    std::any save_point() override;
    platform::Wait go_back(const std::any& point) override {
        return restore(*std::any_cast<const std::shared_ptr<const Snapshot>&>(point));
    }

    // The game ended the run itself (Escape), rather than its host (a closed window, a signal,
    // the frames asked for) or a run-time error.
    bool ended_by_the_game() const { return ended_ && !stopped_at_wait_ && !error_; }

    // Where the run stands, between two calls of run_until_next_wait (or once it ended).
    Snapshot snapshot();
    // Between two calls: the run stands where the snapshot stood, on this run's host, and
    // the wait returned is the one its host answers next.
    platform::Wait restore(const Snapshot& snapshot);
    // Before play: the run starts where the snapshot stood instead of switched on afresh.
    void resume_from(Snapshot snapshot);

    const game::GameState& game_state() const { return game_.state; }
    game::GameState& game_state() { return game_.state; }
    // The frames begun so far (key polls made); 0 before the run plays.
    std::uint64_t frames() const;
    // The state file's text: the game's state, the frames played and the generator.
    std::string state_text() const;
    // Writes the state file to path; a failure is reported on standard error (false).
    bool save_state(const std::string& path) const;

    // An output could not be written (its message is printed): the run ends with
    // OUTPUT_FAILED_EXIT_STATUS rather than 0.
    void note_output_failure() { output_failed_ = true; }
    // The verdict of --verify, printed as the run ends; its exit status replaces the run's.
    void note_verdict(const session::VerifyReport& report) { verdict_ = report; }
    // The display has gone: saves the screenshot and state asked for, says so on standard
    // error and exits the process with DISPLAY_LOST_EXIT_STATUS, touching neither the display
    // nor the X library (whose own handler would exit with 1 and leave the outputs).
    [[noreturn]] void end_without_display();

  private:
    // The step after a frame's key poll answered go_on, the common one.
    platform::Wait run_frame();
    // Every step but the two of a frame that goes on.
    platform::Wait run_routine(platform::Flow answer);
    template <typename Part> platform::Wait until_ended(Part part);
    void end_with(int exit_status);
    // The wait the run stands at.
    platform::Wait current_wait() const;
    // The game ended the run: a snapshot of it ends at once.
    bool game_ended() const;
    void save_outputs();
    int report_verdict(const session::VerifyReport& report) const;
    bool screen_shown() const;
    bool player_at_console();
    bool no_window_opened(const services::RunTimeError& error) const;
    void show_report_on_screen(const services::RunTimeError& error, bool wait_for_key) const;
    void report(const services::RunTimeError& error);

    Options options_;
    int speed_percent_;
    game::Game game_;
    std::unique_ptr<platform::Platform> host_;
    std::optional<services::Machine> machine_;
    Routine routine_;
    platform::Wait wait_;              // the wait the run stands at, but at a frame's poll
    std::unique_ptr<Snapshot> resume_; // the first step's start, if given (it holds a screen)
    bool ended_ = false;
    bool stopped_at_wait_ = false; // ended by a quit answer, the routine still at its wait
    int exit_status_ = 0;
    std::optional<services::RunTimeError> error_;
    bool output_failed_ = false;
    std::optional<session::VerifyReport> verdict_;
    bool ending_without_display_ = false;
};

// A run of its own for a host made without callbacks into it (tests, benchmarks).
int run_program(const Options& options, std::unique_ptr<platform::Platform> host,
                const Routine& routine = {});

// Whether standard output goes to the console rather than into a file or a pipe.
bool output_is_console();

} // namespace klot::runtime
