/*
 * Settles whether a replay matches its recording and keeps the verdict in one report. Check lines
 * are compared one at a time while the replay runs, then the call at its end judges where it
 * stopped. The first difference sticks: both steps return early once one is recorded, so its
 * message is not overwritten.
 */
#include "session/verifier.h"

namespace klot::session {

std::string Verifier::at(const Event& line, std::uint64_t frame) const {
    return file_name_ + ":" + std::to_string(line.line) + ": frame " + std::to_string(frame) + ": ";
}

bool Verifier::compare(const Event& line, const Check& replayed) {
    // A line without a check passes uncounted, so it cannot make an empty comparison look like an
    // agreement.
    if (failed() || !line.check) {
        return !failed();
    }
    CheckDifference difference = compare_checks(*line.check, replayed);
    if (!difference.empty()) {
        report_.outcome = VerifyOutcome::differed;
        report_.message = at(line, replayed.frame) + describe(difference);
        return false;
    }
    ++report_.checks;
    return true;
}

void Verifier::replay_ended(std::uint64_t frames, const Event* end, const Event* next,
                            int cut_line) {
    report_.frames = frames;
    if (failed()) {
        return;
    }
    // A pending line at the last frame itself is no difference: after 100 frames, one at 100
    // passes and one at 101 fails.
    if (next != nullptr && next->frame > frames) {
        report_.outcome = VerifyOutcome::differed;
        report_.message = at(*next, frames) +
                          "the replay ended here, the recording goes on to frame " +
                          std::to_string(next->frame);
        return;
    }
    if (end != nullptr && end->frame != frames) {
        report_.outcome = VerifyOutcome::differed;
        report_.message = at(*end, frames) + "the replay ended here, the recording at frame " +
                          std::to_string(end->frame);
        return;
    }
    const std::string agreed =
        std::to_string(report_.checks) + " checks agreed up to frame " + std::to_string(frames);
    // The order ranks the outcomes: a recording that has no checks and is also cut short reports
    // no_checks.
    if (report_.checks == 0) {
        report_.outcome = VerifyOutcome::no_checks;
        report_.message = file_name_ + ": no check lines to verify (a recording of an older klot, "
                                       "or a script written by hand)";
    } else if (cut_line > 0) {
        report_.outcome = VerifyOutcome::cut_short;
        report_.message = file_name_ + ":" + std::to_string(cut_line) +
                          ": the recording is cut short in the middle of this line; " + agreed;
    } else if (end == nullptr) {
        report_.outcome = VerifyOutcome::cut_short;
        report_.message = file_name_ + ": the recording stops without its end line; " + agreed;
    } else {
        // The outcome is not set here; it stays agreed, the report's initial value, unless
        // restore() brought another.
        report_.message = file_name_ + ": verified " + std::to_string(frames) + " frames, " +
                          std::to_string(report_.checks) + " checks";
    }
}

} // namespace klot::session
