#include "backends/sdl/export_job.h"

#include <exception>
#include <utility>

namespace klot::backends {

bool ExportJob::start(Work work) {
    {
        const std::scoped_lock lock(mutex_);
        if (running_) {
            return false;
        }
        running_ = true;
    }
    // The thread of the work before, ended already, is joined as this one takes its place.
    thread_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
        std::string outcome;
        try {
            outcome = work(std::move(stop));
        } catch (const std::exception& error) {
            outcome = std::string{"failed: "} + error.what(); // memory ran out, most likely
        }
        const std::scoped_lock lock(mutex_);
        outcome_ = std::move(outcome);
        running_ = false;
    });
    return true;
}

bool ExportJob::running() const {
    const std::scoped_lock lock(mutex_);
    return running_;
}

std::optional<std::string> ExportJob::take_outcome() {
    const std::scoped_lock lock(mutex_);
    return std::exchange(outcome_, std::nullopt);
}

} // namespace klot::backends
