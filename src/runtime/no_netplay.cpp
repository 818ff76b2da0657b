// The browser build has no UDP socket: a networked match is refused before anything runs.
#include <cstdio>

#include "runtime/netplay_start.h"

namespace klot::runtime {

std::variant<NetMatch, int> make_match(Options&) {
    std::fprintf(stderr, "klot: this build plays no networked matches\n");
    return USAGE_EXIT_STATUS;
}

std::variant<std::unique_ptr<platform::Platform>, std::string>
make_networked_host(session::BackendOptions, NetMatch, const Options&, Run&) {
    return std::string{"klot: this build plays no networked matches"}; // never made
}

} // namespace klot::runtime
