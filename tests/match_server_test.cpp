/*
 * Plays whole matches between two program runs that meet through a match server, and checks that
 * both sides end with the same recording and state. Scripts of typed keys drive the sides, and the
 * host's recording is then replayed offline to show that the network left no mark on the game.
 * Further tests cover a flooded port, codes the server refuses and command lines that are turned
 * down before any match. The server is stopped after the sides are done, because stopping it
 * yields the counts that the tests read.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/netplay_match.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

// One side's keys: its paddle's and the pace keys typed ahead, and a key for every serve.
std::string side_script(const std::vector<std::string>& keys, int first, int last_frame) {
    // Serve keys fall on frames 0, 25, 50 and so on up to 2475, past the end of the matches played
    // here, so a lost ball doesn't leave the game waiting.
    std::vector<std::pair<int, std::string>> lines;
    for (int serve = 0; serve < 100; ++serve) {
        lines.emplace_back(serve * 25, "key space");
    }
    int frame = first;
    // The index goes up before the step is worked out, so the gaps run 6, 7, 8 and on to 17, then
    // 5, and round again. Starting at frame 3, the keys come at 3, 9, 16 and 24. Different starts
    // and key lists keep the two sides from typing in step.
    for (std::size_t i = 0; frame < last_frame; ++i, frame += 5 + static_cast<int>(i % 13)) {
        lines.emplace_back(frame, "ahead " + keys[i % keys.size()]);
    }
    // The two kinds of line were added one after the other and must be merged into frame order. A
    // stable sort keeps the serve key ahead of a typed key on the same frame, so the script is the
    // same on each run.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string script;
    for (const auto& [at, line] : lines) {
        script += std::to_string(at) + " " + line + "\n";
    }
    return script;
}

std::string replayed_state(const std::string& recording, int frames) {
    TemporaryDirectory files;
    write_file(files.path("match.rec"), recording);
    ProgramCall call;
    // The recording is itself passed as a script, with no server or peer, so the state written
    // comes from the recorded input alone. The frame limit must be the match's own, or the two
    // states would be taken at different moments.
    call.arguments = {"--headless",           "--script", files.path("match.rec"),  "--max-frames",
                      std::to_string(frames), "--state",  files.path("replay.json")};
    const ProgramRun run = run_program(KLOT_BINARY, call);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return read_file(files.path("replay.json"));
}

struct Way {
    const char* name;
    std::vector<std::string> server_arguments;
    const char* relayed_none; // how the server's counts read when it carried nothing
};

TEST(MatchServerTest, AMatchThroughTheServerDirectOrRelayedRecordsAsItsOfflineReplay) {
    constexpr int FRAMES = 1500;
    // A null count text marks the way where the server must have carried messages; the check at
    // the end of the loop branches on it.
    const std::vector<Way> ways{{"direct", {}, "relayed 0 messages"},
                                {"relayed", {"--always-relay"}, nullptr}};
    for (const Way& way : ways) {
        TemporaryDirectory files;
        ServerProgram server(files, way.server_arguments);
        ASSERT_FALSE(server.address().empty()) << way.name;
        MatchSide host;
        host.script = side_script({"a", "z", "+", "z", "a", "-"}, 3, FRAMES);
        // Speed, clock and frame limit are given to the host alone. The joiner must still end with
        // an equal recording and state, so a difference in how these reach it would show below.
        host.arguments = {
            "--real-time",         "--speed", "400", "--clock", "10:20:30.40", "--max-frames",
            std::to_string(FRAMES)};
        MatchSide joiner;
        joiner.script = side_script({"up", "down", "down", "up"}, 7, FRAMES);
        joiner.arguments = {"--real-time"};
        play_match_through(server.address(), host, joiner);
        const std::string counts = server.stop();
        ASSERT_EQ(host.exit_status, 0) << way.name << "\n" << host.err;
        ASSERT_EQ(joiner.exit_status, 0) << way.name << "\n" << joiner.err;
        EXPECT_NE(host.err.find("match code"), std::string::npos) << host.err;
        // Comments are stripped first, so the sides may differ in their notes but not in the
        // recorded input.
        EXPECT_EQ(without_comments(host.recording), without_comments(joiner.recording)) << way.name;
        EXPECT_EQ(host.state, joiner.state) << way.name;
        EXPECT_NE(host.state.find("\"frames\": " + std::to_string(FRAMES)), std::string::npos)
            << way.name << host.state;
        EXPECT_EQ(replayed_state(host.recording, FRAMES), host.state) << way.name;
        EXPECT_EQ(server.exit_status(), 0) << way.name;
        if (way.relayed_none != nullptr) {
            EXPECT_NE(counts.find(way.relayed_none), std::string::npos) << way.name << counts;
        } else {
            // The forced relay must have carried something, and none of the match's own messages
            // may have been counted as malformed.
            EXPECT_EQ(counts.find("relayed 0 messages"), std::string::npos) << counts;
            EXPECT_NE(counts.find("dropped 0 malformed"), std::string::npos) << counts;
        }
    }
}

TEST(MatchServerTest, ARelayedMatchPlaysOnWhileTheServersPortIsFloodedWithJunk) {
    constexpr int FRAMES = 1200;
    TemporaryDirectory files;
    ServerProgram server(files, {"--always-relay"});
    ASSERT_FALSE(server.address().empty());
    ProgramCall flood_call;
    flood_call.arguments = {"join", server.address(), "NOCODE", "flood", "50000", "8"};
    // The flood is started before either side, so the players have to find each other through it
    // as well as play on.
    BackgroundProgram flood(KLOT_HOSTILE_PEER, flood_call, files.path("flood.out"),
                            files.path("flood.err"));
    MatchSide host;
    host.script = side_script({"a", "z", "z", "a"}, 3, FRAMES);
    host.arguments = {"--real-time", "--speed", "400", "--max-frames", std::to_string(FRAMES)};
    MatchSide joiner;
    joiner.script = side_script({"up", "down"}, 7, FRAMES);
    joiner.arguments = {"--real-time"};
    play_match_through(server.address(), host, joiner);
    // Waiting for the flood before stopping the server makes the counts cover the junk to its end.
    EXPECT_EQ(flood.wait(60), 0) << read_file(files.path("flood.err"));
    const std::string counts = server.stop();
    ASSERT_EQ(host.exit_status, 0) << host.err;
    ASSERT_EQ(joiner.exit_status, 0) << joiner.err;
    EXPECT_EQ(without_comments(host.recording), without_comments(joiner.recording));
    EXPECT_EQ(replayed_state(host.recording, FRAMES), host.state);
    EXPECT_NE(read_file(files.path("flood.out")).find("sent "), std::string::npos);
    EXPECT_NE(counts.find("dropped 0 malformed"), std::string::npos)
        << counts; // junk never reaches the relay
}

TEST(MatchServerTest, AJoinerWithACodeNeverGivenOrUsedAlreadyIsRefused) {
    TemporaryDirectory files;
    ServerProgram server(files);
    ASSERT_FALSE(server.address().empty());
    ProgramCall call;
    // Seven letters make a well-formed code, so the command line accepts it and the refusal comes
    // from the server: status 12, not the 2 of a bad command line.
    call.arguments = {"--headless", "--server", server.address(), "--join", "abcdefg"};
    const ProgramRun unknown = run_program(KLOT_BINARY, call);
    EXPECT_EQ(unknown.exit_status, 12) << unknown.err;
    EXPECT_NE(unknown.err.find("no match waits under that code"), std::string::npos) << unknown.err;

    // A match that ends at its first frames; its code is then spent.
    MatchSide host;
    host.script = "1 end\n";
    MatchSide joiner;
    joiner.script = "5 key space\n";
    TemporaryDirectory match_files;
    HostProgram hosting(match_files, host, "host", server.address());
    // The address is dereferenced further down for its code, so the test must stop here if the
    // host never gave one.
    ASSERT_TRUE(hosting.address()) << read_file(match_files.path("host.err"));
    call.arguments = side_arguments(match_files, joiner, "joiner");
    call.arguments.insert(call.arguments.end(),
                          {"--server", server.address(), "--join", hosting.address()->code});
    EXPECT_EQ(run_program(KLOT_BINARY, call).exit_status, 0);
    hosting.finish(host, 30);
    EXPECT_EQ(host.exit_status, 0) << host.err;
    // The same code as in the match just finished, now tried by a fresh joiner.
    call.arguments = {"--headless", "--server", server.address(), "--join",
                      hosting.address()->code};
    const ProgramRun again = run_program(KLOT_BINARY, call);
    EXPECT_EQ(again.exit_status, 12) << again.err;
    EXPECT_NE(again.err.find("no match waits under that code"), std::string::npos) << again.err;
    server.stop();
}

TEST(MatchServerTest, TheCommandLineTakesACodeWithAServerAndAnAddressWithout) {
    struct Case {
        std::vector<std::string> arguments;
        const char* refusal;
    };
    // A code takes seven letters, so six characters are refused, and so is a seventh that is a
    // digit. In the escape case the refusal must print the control bytes as backslash text. In the
    // last case, with no server named, the same good code isn't enough without a separate
    // '--code'.
    const std::vector<Case> cases{
        {{"--server", "127.0.0.1:1", "--join", "K7QX2P"}, "the host's match code"},
        {{"--server", "127.0.0.1:1", "--join", "K7QX2P1"},
         "the host's match code"}, // 1: no code letter
        {{"--server", "127.0.0.1:1", "--join", "K7QX2PA", "--code", "K7QX2P"},
         "not with '--server'"},
        {{"--server", "127.0.0.1:1"}, "requires '--host' or '--join'"},
        {{"--server", "127.0.0.1:0", "--host"}, "invalid value '127.0.0.1:0'"},
        {{"--server", "evil\x1b]0;owned\x07", "--host"}, "invalid value 'evil\\x1b]0;owned\\x07'"},
        {{"--join", "K7QX2PA"}, "requires '--code CODE'"},
    };
    for (const Case& c : cases) {
        ProgramCall call;
        call.arguments = {"--headless"};
        call.arguments.insert(call.arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = run_program(KLOT_BINARY, call);
        EXPECT_EQ(run.exit_status, 2) << c.arguments.back() << run.err;
        EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace klot::testing
