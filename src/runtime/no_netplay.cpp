// The browser build has no UDP socket: a networked match is refused before anything runs.
#include <cstdio>
#include <utility>

#include "runtime/netplay_start.h"

namespace klot::runtime {

// Prints the refusal itself and returns the int alternative, so the caller receives an exit
// status, 2, where a match would be.
std::variant<NetMatch, int> make_match(Options&) {
    std::fprintf(stderr, "klot: this build plays no networked matches\n");
    return USAGE_EXIT_STATUS;
}

StartNetplay::StartNetplay(Options options, std::uint16_t host_port)
    : options_(std::move(options)), host_port_(host_port) {}

// Unlike make_match, this prints nothing: the refusal travels in the returned value, and join
// answers with the same one.
backends::NetStart StartNetplay::open_host() {
    return {false, "", 0, "this build plays no networked matches"};
}

// open_host has already refused, so this returns a default NetStart with no message of its own.
backends::NetStart StartNetplay::await_joiner(const session::net::GoOn&) {
    return {};
}

backends::NetStart StartNetplay::join(const std::string&, const std::string&,
                                      const session::net::GoOn&) {
    return {false, "", 0, "this build plays no networked matches"};
}

std::variant<std::unique_ptr<platform::Platform>, std::string>
make_networked_host(session::BackendOptions, NetMatch, const Options&, Run&) {
    return std::string{"klot: this build plays no networked matches"}; // never made
}

} // namespace klot::runtime
