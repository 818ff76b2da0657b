#pragma once

#include <cstdint>
#include <string>

#include "session/check.h"
#include "session/script.h"

namespace klot::session {

enum class VerifyOutcome {
    agreed,    // every check agreed and the replay ended where the recording did
    differed,  // a check, or the frame the session ended at, differs
    no_checks, // nothing to compare: a recording of an older klot, or a hand-written script
    cut_short, // the recording stops in the middle of a line, or has no end line
};

struct VerifyReport {
    VerifyOutcome outcome = VerifyOutcome::agreed;
    std::string message; // one line, without the program's name
    std::uint64_t frames = 0;
    std::uint64_t checks = 0; // compared and found equal
};

// Compares a replay with the check lines of its recording, one at a time.
class Verifier {
  public:
    explicit Verifier(std::string file_name) : file_name_(std::move(file_name)) {}

    // False (and the report says where) when the replay differs from the check line.
    bool compare(const Event& line, const Check& replayed);
    // The replay ended after this many frames; end is the recording's end line, if any.
    void replay_ended(std::uint64_t frames, const Event* end, const Event* next, int cut_line);
    bool failed() const { return report_.outcome == VerifyOutcome::differed; }
    const VerifyReport& report() const { return report_; }
    // Goes on from a report of the same replay taken earlier.
    void restore(const VerifyReport& report) { report_ = report; }

  private:
    std::string at(const Event& line, std::uint64_t frame) const;

    std::string file_name_;
    VerifyReport report_;
};

} // namespace klot::session
