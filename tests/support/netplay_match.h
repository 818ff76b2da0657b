#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_queue.h"
#include "support/run_program.h"

namespace klot::testing {

// One side of a networked match run by the tests: its script, its extra arguments and
// environment, and what it left.
struct MatchSide {
    std::string script;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // Filled in by the match:
    int exit_status = -1;
    std::string err;
    std::string recording;
    std::string state;
};

// The port and the code a host printed, once it has; nothing when it did not within 10 s.
struct HostAddress {
    std::string port;
    std::string code;
};
std::optional<HostAddress> wait_for_host(const std::string& err_path);

// Starts a headless host with its side's script and options in files, recording and saving
// its state in the folder given; the caller joins it.
class HostProgram {
  public:
    // With a server ("127.0.0.1:PORT"), it hosts through that match server.
    HostProgram(const TemporaryDirectory& files, const MatchSide& side, const std::string& name,
                const std::string& server = {});
    const std::optional<HostAddress>& address() const { return address_; }
    BackgroundProgram& program() { return *program_; }
    // Waits for it to end and fills in what it left.
    void finish(MatchSide& side, int limit_seconds);

  private:
    std::string name_;
    const TemporaryDirectory& files_;
    std::unique_ptr<BackgroundProgram> program_;
    std::optional<HostAddress> address_;
};

// The arguments of a headless side playing script, recording into record and saving its
// state into state.
std::vector<std::string> side_arguments(const TemporaryDirectory& files, const MatchSide& side,
                                        const std::string& name);

// One side's keys for a long match: its paddle's keys and the pace keys typed ahead at
// their frames, and enough keys for every serve.
std::string side_script(const std::vector<std::string>& keys, int first, int last_frame,
                        std::vector<std::pair<int, std::string>> lines = {});

// A key on every frame, first and second in turn, and a serve every 25 frames: a side that
// runs ahead of these keys guesses each frame wrong.
std::string key_every_frame(const std::string& first, const std::string& second, int frames);

// A recording without its comment lines, which each side may word its own way.
std::string without_comments(const std::string& recording);

// The queue entries of the key presses a recording holds (typed ahead and ending pauses), in
// their order; none when it does not parse (a test failure).
std::vector<platform::Key> key_entries(const std::string& recording);

// How many frames a side played again, from its figures at the end; -1 when it said none.
long played_again(const std::string& err);

// Both sides ended well with the same recording and state, which replays alone to the same
// end; a match that guesses says how many frames each played again, one in lockstep nothing.
void expect_one_match(const MatchSide& host, const MatchSide& joiner, const std::string& name,
                      bool guessed = true);

// The number of times the bell rang in what a side wrote on standard output.
long bells_rung(const std::string& out);

// A slow, lossy link between the two sides: the joiner reaches the host through a relay.
struct LagLink {
    int one_way_ms = 0;
    double loss_percent = 0;
};

// A relay started in front of the host's port, kept in relay; its own port once it prints
// it (the host's when it does not).
std::string start_relay(const TemporaryDirectory& files, const std::string& port,
                        const LagLink& lag, std::unique_ptr<BackgroundProgram>& relay);

// Plays a whole match on 127.0.0.1 and fills in both sides.
void play_match(MatchSide& host, MatchSide& joiner, int limit_seconds = 120,
                std::optional<LagLink> lag = std::nullopt);

// A match server on 127.0.0.1 and a free port, with the extra arguments given; its files
// go into the folder given.
class ServerProgram {
  public:
    ServerProgram(const TemporaryDirectory& files, std::vector<std::string> arguments = {});
    // "127.0.0.1:PORT", empty when it printed no port.
    std::string address() const { return port_.empty() ? "" : "127.0.0.1:" + port_; }
    // Its WebSocket port, empty when it printed none.
    const std::string& web_port() const { return web_port_; }
    // Ends it with SIGTERM; what it printed (its counts last).
    std::string stop();
    int exit_status() const { return exit_status_; }

  private:
    const TemporaryDirectory& files_;
    std::unique_ptr<BackgroundProgram> program_;
    std::string port_;
    std::string web_port_;
    int exit_status_ = -1;
};

// Plays a whole match through the match server at server, by the code it gives the host.
void play_match_through(const std::string& server, MatchSide& host, MatchSide& joiner,
                        int limit_seconds = 120);

} // namespace klot::testing
