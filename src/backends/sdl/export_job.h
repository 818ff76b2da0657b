#pragma once
// A long piece of work, a GIF export, run on a thread of its own so that the window keeps
// drawing and answering: one at a time, what it ends with taken by the window's thread once.
// Dropping the job asks the work to stop and waits for it.

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace klot::backends {

class ExportJob {
  public:
    // The work, given the token that asks it to stop; it gives the line to show when done.
    using Work = std::function<std::string(std::stop_token stop)>;

    ExportJob() = default;
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;
    ~ExportJob() = default;

    // Starts the work; false, and nothing started, while an earlier one is under way.
    bool start(Work work);
    bool running() const;
    // What the work ended with, once, when it has ended since the last call.
    std::optional<std::string> take_outcome();

  private:
    mutable std::mutex mutex_;
    bool running_ = false;
    std::optional<std::string> outcome_;
    std::jthread thread_; // the last member: stopped and joined before the others go
};

} // namespace klot::backends
