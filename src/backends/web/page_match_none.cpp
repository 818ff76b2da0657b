// The page's first module plays no networked match: its options never hold one.
#include "backends/web/page_platform.h"

namespace klot::backends {

void PagePlatform::start_match() {}

void PagePlatform::finish_match() {}

void PagePlatform::take_own_key(const platform::KeyPress&) {}

platform::Flow PagePlatform::run_match_frame() {
    return platform::Flow::quit;
}

platform::WaitEnd PagePlatform::wait_match_pause(std::uint32_t) {
    return platform::WaitEnd::quit;
}

} // namespace klot::backends
