#include "support/netplay_match.h"

#include <chrono>
#include <regex>

namespace klot::testing {

std::optional<HostAddress> wait_for_host(const std::string& err_path) {
    const std::regex listening("on port ([0-9]+), match code ([A-Z0-9]+)");
    std::optional<HostAddress> address;
    eventually(
        [&] {
            std::smatch found;
            const std::string err = read_file(err_path);
            if (std::regex_search(err, found, listening)) {
                address = HostAddress{found[1], found[2]};
            }
            return address.has_value();
        },
        std::chrono::seconds(10));
    return address;
}

std::vector<std::string> side_arguments(const TemporaryDirectory& files, const MatchSide& side,
                                        const std::string& name) {
    const std::string script = files.path(name + ".script");
    write_file(script, side.script);
    std::vector<std::string> arguments{"--headless",
                                       "--script",
                                       script,
                                       "--record",
                                       files.path(name + ".rec"),
                                       "--state",
                                       files.path(name + ".json")};
    arguments.insert(arguments.end(), side.arguments.begin(), side.arguments.end());
    return arguments;
}

HostProgram::HostProgram(const TemporaryDirectory& files, const MatchSide& side,
                         const std::string& name)
    : name_(name), files_(files) {
    ProgramCall call;
    call.arguments = side_arguments(files, side, name);
    call.arguments.insert(call.arguments.end(), {"--host", "0"});
    call.environment = side.environment;
    program_ = std::make_unique<BackgroundProgram>(KLOT_BINARY, call, files.path(name + ".out"),
                                                   files.path(name + ".err"));
    address_ = wait_for_host(files.path(name + ".err"));
}

void HostProgram::finish(MatchSide& side, int limit_seconds) {
    side.exit_status = program_->wait(limit_seconds);
    side.err = read_file(files_.path(name_ + ".err"));
    side.recording = read_file(files_.path(name_ + ".rec"));
    side.state = read_file(files_.path(name_ + ".json"));
}

void play_match(MatchSide& host, MatchSide& joiner, int limit_seconds) {
    TemporaryDirectory files;
    HostProgram hosting(files, host, "host");
    if (!hosting.address()) {
        host.err = "the host printed no port";
        return;
    }
    ProgramCall call;
    call.arguments = side_arguments(files, joiner, "joiner");
    call.arguments.insert(call.arguments.end(), {"--join", "127.0.0.1:" + hosting.address()->port,
                                                 "--code", hosting.address()->code});
    call.environment = joiner.environment;
    call.time_limit_seconds = limit_seconds;
    const ProgramRun joined = run_program(KLOT_BINARY, call);
    joiner.exit_status = joined.exit_status;
    joiner.err = joined.err;
    joiner.recording = read_file(files.path("joiner.rec"));
    joiner.state = read_file(files.path("joiner.json"));
    hosting.finish(host, limit_seconds);
}

} // namespace klot::testing
