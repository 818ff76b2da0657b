/*
 * Runs the server process from its arguments to its exit status. The arguments are parsed into a
 * value that is either a refusal or a request; help and version print and return at once, while
 * serving opens a MatchServer and gives it time in slices until a quit signal is noticed. The
 * server then gets a short time to close, and its counts are printed last.
 */
#include <sys/random.h>

#include <cstdio>
#include <vector>

#include "platform/quit_signal.h"
#include "server/match_server.h"
#include "server/server_command_line.h"
#include "server/server_run.h"

namespace klot::server {

namespace {

constexpr std::chrono::milliseconds SLICE{200};
constexpr std::chrono::milliseconds GOODBYE_WAIT{500};

// 64 bits from the kernel's generator, which is seeded from the machine's entropy.
std::uint64_t kernel_random() {
    std::uint64_t bits = 0;
    auto* at = reinterpret_cast<unsigned char*>(&bits);
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked, or return -1 when a signal interrupts it.
    // Counting what has arrived and asking for the rest fills all eight bytes before the value is
    // returned.
    while (got < sizeof bits) {
        const ssize_t now = getrandom(at + got, sizeof bits - got, 0);
        if (now > 0) {
            got += static_cast<std::size_t>(now);
        }
    }
    return bits;
}

} // namespace

int run_server(int argc, char** argv) {
    // argv may be empty, with argc 0, so the program name is skipped when there is one. The views
    // point into argv and copy nothing.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = parse_server_command_line(arguments);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "klot-server: %s\nTry 'klot-server --help' for more information.\n",
                     error->c_str());
        return SERVER_USAGE_EXIT_STATUS;
    }
    const ServerCommandLine& line = std::get<ServerCommandLine>(parsed);
    if (line.request == ServerRequest::help) {
        std::fputs(server_usage_text().c_str(), stdout);
        return 0;
    }
    if (line.request == ServerRequest::version) {
        std::printf("klot-server %s\n", KLOT_VERSION);
        return 0;
    }
    platform::install_quit_signals();
    auto opened = MatchServer::open(line.options, kernel_random);
    if (const auto* failure = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "klot-server: %s\n", failure->c_str());
        return SERVER_PORT_EXIT_STATUS;
    }
    MatchServer& server = *std::get<std::unique_ptr<MatchServer>>(opened);
    std::printf("klot-server: listening on %s:%u", line.options.bind.c_str(),
                static_cast<unsigned>(server.port()));
    if (const std::optional<std::uint16_t> web = server.web_port()) {
        std::printf(", WebSocket ws://%s:%u/", line.options.bind.c_str(),
                    static_cast<unsigned>(*web));
    }
    std::printf("\n");
    // Stdout is buffered in full when it is not a terminal; without the flush, a program reading
    // the pipe would not see the port until much later.
    std::fflush(stdout);
    while (!platform::quit_signalled()) {
        server.serve(SLICE);
    }
    server.close(GOODBYE_WAIT);
    const Counts& counts = server.counts();
    std::printf("klot-server: relayed %llu messages; dropped %llu malformed, %llu outside a "
                "relayed match, %llu over a match's budget; refused %llu requests; cut off %llu "
                "WebSocket connections, %llu more ended before their handshake\n",
                static_cast<unsigned long long>(counts.relayed),
                static_cast<unsigned long long>(counts.malformed),
                static_cast<unsigned long long>(counts.unmatched),
                static_cast<unsigned long long>(counts.over_budget),
                static_cast<unsigned long long>(counts.refused),
                static_cast<unsigned long long>(counts.cut_off),
                static_cast<unsigned long long>(counts.unshaken));
    return 0;
}

} // namespace klot::server
