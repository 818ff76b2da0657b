/*
 * Runs whole matches between klot programs on this machine, through their command line, and
 * compares what they leave behind: exit status, error output, final state and recording. Many
 * tests describe a host and a joiner as a MatchSide each, let play_match run both to their end and
 * then hold one side's results against the other's. Where the order of events matters, the host is
 * started by itself and joiners are sent to its address one at a time. Recordings are also played
 * again without a network, where the same keys have to lead to the same state.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/netplay_match.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

// Sets what a side is given. Its exit status, error output, state and recording hold nothing of
// use until play_match or HostProgram::finish has run.
MatchSide side(std::string script, std::vector<std::string> arguments) {
    MatchSide made;
    made.script = std::move(script);
    made.arguments = std::move(arguments);
    return made;
}

// These keys go to the host's scripts, and RIGHT_KEYS to the joiner's.
const std::vector<std::string> LEFT_KEYS{"a", "a", "z", "+", "z", "up", "-", "z", "a"};
const std::vector<std::string> RIGHT_KEYS{"up", "down", "down", "-", "up", "a", "+", "shift"};

// Without the check lines either: after a fault each side checks its own state.
std::string keys_only(const std::string& recording) {
    std::string kept;
    // Walks the lines, each with its newline; end is one past it, or the end of the text when the
    // last line has none. For "a\nb" the lines are 0 to 2 and 2 to 3, so at moves on each round.
    for (std::size_t at = 0, end = 0; at < recording.size(); at = end) {
        end = recording.find('\n', at);
        end = end == std::string::npos ? recording.size() : end + 1;
        const std::string line = recording.substr(at, end - at);
        if (line.find(" check ") == std::string::npos) {
            kept += line;
        }
    }
    return without_comments(kept);
}

// The key lines of the frames before this one.
std::string keys_before(const std::string& recording, int frame) {
    std::string kept;
    for (std::size_t at = 0, end = 0; at < recording.size(); at = end) {
        end = recording.find('\n', at);
        end = end == std::string::npos ? recording.size() : end + 1;
        const std::string line = recording.substr(at, end - at);
        const bool keys =
            line.find(" ahead ") != std::string::npos || line.find(" key ") != std::string::npos;
        // The digit test has to come first, as std::stoi throws on a line that does not start with
        // a number. It stops at the space after the number: with frame 700, a line "699 key a" is
        // kept and "700 key a" is not. The cast is there because isdigit is undefined for negative
        // characters.
        if (keys && std::isdigit(static_cast<unsigned char>(line[0])) != 0 &&
            std::stoi(line) < frame) {
            kept += line;
        }
    }
    return kept;
}

// The exit status of --verify on a recording, and what it printed.
ProgramRun verify(const std::string& recording) {
    // The tests below expect status 0 where the checks agree, 1 where they differ and 4 for a
    // recording that was cut short.
    TemporaryDirectory files;
    write_file(files.path("match.rec"), recording);
    ProgramCall call;
    call.arguments = {"--verify", files.path("match.rec")};
    return run_program(KLOT_BINARY, call);
}

// Plays a recording as a plain script in one program, without a network, and returns the state
// after the given number of frames. A state equal to the match's own shows that the recording
// holds all that decided the game.
std::string replayed_state(const std::string& recording, const std::string& frames) {
    TemporaryDirectory files;
    write_file(files.path("match.rec"), recording);
    ProgramCall call;
    call.arguments = {"--headless", "--script", files.path("match.rec"),  "--max-frames",
                      frames,       "--state",  files.path("replay.json")};
    const ProgramRun run = run_program(KLOT_BINARY, call);
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed run is noted here
    // and then shows again as a differing state.
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return read_file(files.path("replay.json"));
}

constexpr int MATCH_FRAMES = 10000;

// Plays the same keys with the same clock under each setting. Delay and rollback may change how
// the sides wait or guess, but not the game, so the final state has to be the same in each round.
TEST(NetplayTest, BothSidesOfALongMatchRecordTheSameAndAnyDelayEndsTheSame) {
    // Guessing ahead by default, with the delay chosen or given; and in lockstep.
    const std::vector<std::vector<std::string>> delays{
        {},
        {"--delay", "1"},
        {"--delay", "8"},
        {"--rollback", "1"},
        {"--rollback", "15", "--delay", "2"},
        {"--rollback", "0"},
        {"--rollback", "0", "--delay", "8"},
    };
    // State of the first round, with the defaults, against which the later rounds are held.
    std::string first_state;
    for (const auto& delay : delays) {
        std::string name = delay.empty() ? "defaults" : "";
        for (const std::string& argument : delay) {
            name += argument + " ";
        }
        MatchSide host = side(side_script(LEFT_KEYS, 3, MATCH_FRAMES), delay);
        // The host's clock seeds the match, so without a fixed one the rounds could not be
        // compared with each other.
        host.arguments.insert(host.arguments.end(), {"--clock", "12:34:56.78", "--max-frames",
                                                     std::to_string(MATCH_FRAMES)});
        // The joiner gets no options of its own: the host's frame limit has to end both sides.
        MatchSide joiner = side(side_script(RIGHT_KEYS, 7, MATCH_FRAMES), {});
        play_match(host, joiner);
        ASSERT_EQ(host.exit_status, 0) << name << "\n" << host.err;
        ASSERT_EQ(joiner.exit_status, 0) << name << "\n" << joiner.err;
        // Two empty recordings would be equal too; this and the next line make sure that there was
        // a game to compare.
        EXPECT_GT(std::count(host.recording.begin(), host.recording.end(), '\n'), 1500) << name;
        EXPECT_NE(host.recording.find(" key space\n"), std::string::npos) << "no point scored";
        EXPECT_EQ(without_comments(host.recording), without_comments(joiner.recording)) << name;
        EXPECT_EQ(host.state, joiner.state) << name;
        EXPECT_NE(host.state.find("\"frames\": " + std::to_string(MATCH_FRAMES)), std::string::npos)
            << name << host.state;
        // The third comparison: one machine playing the recording must reach the state that the
        // two reached together.
        EXPECT_EQ(replayed_state(host.recording, std::to_string(MATCH_FRAMES)), host.state) << name;
        if (first_state.empty()) {
            first_state = host.state;
        }
        EXPECT_EQ(host.state, first_state) << name << ": the delay changed the game";
    }
}

// Here the two programs talk through a relay that holds each datagram for 40 ms one way and loses
// 5 percent of them. Neither lost nor late input may show in the recording or the state.
TEST(NetplayTest, AMatchOverASlowLossyLinkRecordsTheSameOnBothSides) {
    constexpr int FRAMES = 1500;
    // Rollback 0 is lockstep, where a side waits for the other's keys; with 8 it plays on by a
    // guess and corrects it afterwards.
    for (const char* rollback : {"0", "8"}) {
        MatchSide host = side(side_script(LEFT_KEYS, 3, FRAMES),
                              {"--real-time", "--speed", "400", "--max-frames",
                               std::to_string(FRAMES), "--rollback", rollback});
        MatchSide joiner =
            side(side_script(RIGHT_KEYS, 7, FRAMES), {"--real-time", "--rollback", rollback});
        play_match(host, joiner, 120, LagLink{40, 5});
        ASSERT_EQ(host.exit_status, 0) << host.err;
        ASSERT_EQ(joiner.exit_status, 0) << joiner.err;
        EXPECT_EQ(without_comments(host.recording), without_comments(joiner.recording)) << rollback;
        EXPECT_EQ(host.state, joiner.state) << rollback;
        EXPECT_EQ(replayed_state(host.recording, std::to_string(FRAMES)), host.state) << rollback;
    }
}

// The check lines of a recording, in their order.
std::vector<std::string> check_lines(const std::string& recording) {
    std::vector<std::string> checks;
    // Splits lines as keys_only does, but keeps the ones it drops.
    for (std::size_t at = 0, end = 0; at < recording.size(); at = end) {
        end = recording.find('\n', at);
        end = end == std::string::npos ? recording.size() : end + 1;
        const std::string line = recording.substr(at, end - at);
        if (line.find(" check ") != std::string::npos) {
            checks.push_back(line);
        }
    }
    return checks;
}

// Checks are part of the recording, so they have to fall on the same frames with the same values
// whether two programs play or one replays. Three recordings are compared: the host's, the
// joiner's and that of the replay.
TEST(NetplayTest, ANetworkedRecordingChecksWhereOneOnOneMachineDoes) {
    constexpr int FRAMES = 6000;
    // The limit is written out here and has to stay equal to FRAMES.
    MatchSide host = side(side_script(LEFT_KEYS, 3, FRAMES), {"--max-frames", "6000"});
    MatchSide joiner = side(side_script(RIGHT_KEYS, 7, FRAMES), {});
    play_match(host, joiner);
    ASSERT_EQ(host.exit_status, 0) << host.err;
    TemporaryDirectory files;
    write_file(files.path("match.rec"), host.recording);
    // No frame limit is given: the recording's own end line stops the replay, which then exits
    // with 0.
    ProgramCall alone;
    alone.arguments = {"--headless", "--script", files.path("match.rec"), "--record",
                       files.path("alone.rec")};
    const ProgramRun replayed = run_program(KLOT_BINARY, alone);
    ASSERT_EQ(replayed.exit_status, 0) << replayed.err;
    // The least number expected next comes from 60 frames a second: 6000 frames are 100 seconds,
    // so there must be more than 100 check lines.
    const std::vector<std::string> checks = check_lines(host.recording);
    // Once a second of play at the least, and at every point.
    EXPECT_GT(checks.size(), static_cast<std::size_t>(FRAMES / 60)) << host.recording;
    EXPECT_EQ(checks, check_lines(read_file(files.path("alone.rec"))));
    EXPECT_EQ(checks, check_lines(joiner.recording));
}

// Puts a fault into the state of one side by an environment variable and expects both to stop with
// status 11 and name the same frame and field. Afterwards the recordings have to show which side
// it was.
TEST(NetplayTest, AFaultOnOneSideIsReportedOnBothAtItsFrame) {
    // fault is the frame, a colon and the name of the field to spoil; on_host picks the side that
    // gets the variable, and field is what both reports must name.
    struct Case {
        const char* fault;
        bool on_host;
        const char* field;
    };
    const std::vector<Case> cases{
        {"700:ball_x", false, "ball_x"},
        {"1234:left_score", true, "left_score"},
    };
    for (const Case& c : cases) {
        for (const char* rollback : {"0", "8"}) {
            MatchSide host = side(side_script(LEFT_KEYS, 3, 3000),
                                  {"--max-frames", "3000", "--rollback", rollback});
            MatchSide joiner = side(side_script(RIGHT_KEYS, 7, 3000), {"--rollback", rollback});
            (c.on_host ? host : joiner).environment = {{"KLOT_NETPLAY_FAULT", c.fault}};
            play_match(host, joiner);
            // The part before the colon: "700:ball_x" gives "700".
            const std::string frame =
                std::string{c.fault}.substr(0, std::string{c.fault}.find(':'));
            // Inside this loop side is the pointer and hides the helper function of that name.
            for (const MatchSide* side : {&host, &joiner}) {
                EXPECT_EQ(side->exit_status, 11) << c.fault << side->err;
                EXPECT_NE(side->err.find("out of sync at frame " + frame + ": " + c.field),
                          std::string::npos)
                    << c.fault << side->err;
                // A match that ends in a fault must still leave its recording, as the comparisons
                // below read it.
                EXPECT_NE(side->recording.find("clock"), std::string::npos) << "no recording kept";
            }
            // Each side stops where it found the difference: a side that guesses may stand a few
            // frames further on, but every key before the fault is the same on both.
            if (std::string{rollback} == "0") {
                // In lockstep both sides stop at the same place, so the whole key lists can be
                // compared and not just those before the fault.
                EXPECT_EQ(keys_only(host.recording), keys_only(joiner.recording));
            }
            // Holds with guessing too: frames before the fault were settled the same way on both
            // sides.
            EXPECT_EQ(keys_before(host.recording, std::stoi(frame)),
                      keys_before(joiner.recording, std::stoi(frame)))
                << rollback;
            // The faulty side's own checks show where it parted; the other side's replay agrees.
            EXPECT_EQ(verify(c.on_host ? host.recording : joiner.recording).exit_status, 1)
                << c.fault;
            EXPECT_EQ(verify(c.on_host ? joiner.recording : host.recording).exit_status, 0)
                << c.fault;
        }
    }
}

// Kills the joiner in the middle of a match and looks at what is left on both sides. The host has
// to notice by itself, end with status 10 and keep a recording that replays to its own final
// state; the joiner leaves a partial one.
TEST(NetplayTest, TheHostEndsSoonAfterTheJoinerIsKilledAndItsRecordingReplays) {
    TemporaryDirectory files;
    // Its state at frame 150 shows the match well under way, however slow this machine.
    const std::string under_way = files.path("frame-150.json");
    // No frame limit, and a script far longer than the test lasts, so the match does not end by
    // itself before the kill.
    MatchSide host = side(side_script(LEFT_KEYS, 3, 100000, {{150, "state " + under_way}}),
                          {"--real-time", "--speed", "400"});
    HostProgram hosting(files, host, "host");
    ASSERT_TRUE(hosting.address());
    MatchSide joiner = side(side_script(RIGHT_KEYS, 7, 100000), {});
    ProgramCall call;
    call.arguments = side_arguments(files, joiner, "joiner");
    // The port and the code are known once the host is up, so they are added here and not in the
    // joiner's side.
    call.arguments.insert(call.arguments.end(), {"--join", "127.0.0.1:" + hosting.address()->port,
                                                 "--code", hosting.address()->code});
    BackgroundProgram joining(KLOT_BINARY, call, files.path("joiner.out"),
                              files.path("joiner.err"));
    // The state file of frame 150 serves as the signal: it appears when the host has played that
    // far.
    ASSERT_TRUE(eventually([&] { return file_exists(under_way); }, std::chrono::seconds(30)))
        << read_file(files.path("host.err")) << read_file(files.path("joiner.err"));
    // SIGKILL cannot be caught, so the joiner has no chance to say goodbye or to finish its
    // recording. The host is left with silence as its sign.
    joining.kill(SIGKILL);
    joining.wait(10);
    const auto killed = std::chrono::steady_clock::now();
    hosting.finish(host, 20);
    const auto took = std::chrono::steady_clock::now() - killed;
    EXPECT_EQ(host.exit_status, 10) << host.err;
    // It notices after four seconds without a word; the rest is room for a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(10));
    // What the killed side had flushed verifies up to the cut.
    const ProgramRun cut = verify(read_file(files.path("joiner.rec.partial")));
    EXPECT_EQ(cut.exit_status, 4) << cut.out << cut.err;
    EXPECT_NE(cut.err.find("checks agreed up to frame "), std::string::npos) << cut.err;
    // Agreement over no checks at all would prove nothing.
    EXPECT_EQ(cut.err.find(" 0 checks"), std::string::npos) << cut.err;
    const std::string lost = "connection to the other player lost at frame ";
    const std::size_t at = host.err.find(lost);
    ASSERT_NE(at, std::string::npos) << host.err;
    // Cuts the number out of the message, from behind "at frame " to the end of that line. With
    // "lost at frame 1234" followed by a newline, frames is "1234".
    const std::string frames =
        host.err.substr(at + lost.size(), host.err.find('\n', at) - at - lost.size());
    EXPECT_GT(std::stoi(frames), 100) << "the match had not begun";
    // Replaying just as many frames as the host had played must give the state it wrote when it
    // lost the joiner.
    EXPECT_EQ(replayed_state(host.recording, frames), host.state);
    const ProgramRun verified = verify(host.recording);
    EXPECT_EQ(verified.exit_status, 0) << verified.out << verified.err;
}

// Whichever side gives the end, both finish with status 0 after the same number of frames, with
// equal states and recordings.
TEST(NetplayTest, EscapeOrAnEndLineOnEitherSideEndsTheMatchForBoth) {
    struct Case {
        const char* name;
        bool on_host;
        std::pair<int, std::string> line;
        const char* frames; // played when the match ends
    };
    // Escape at frame 600 still lets that frame be played, so frames 0 to 600 make 601. An end
    // line at 450 stops before its frame, so 0 to 449 make 450.
    const std::vector<Case> cases{
        {"Escape from the host", true, {600, "ahead escape"}, "601"},
        {"Escape from the joiner", false, {600, "ahead escape"}, "601"},
        {"an end line of the joiner", false, {450, "end"}, "450"},
    };
    for (const Case& c : cases) {
        const std::vector<std::pair<int, std::string>> line{c.line};
        const std::vector<std::pair<int, std::string>> none;
        // One side alone gets the extra line; the other can learn of the end over the link and in
        // no other way.
        MatchSide host = side(side_script(LEFT_KEYS, 3, 400, c.on_host ? line : none), {});
        MatchSide joiner = side(side_script(RIGHT_KEYS, 7, 400, c.on_host ? none : line), {});
        play_match(host, joiner);
        for (const MatchSide* played : {&host, &joiner}) {
            EXPECT_EQ(played->exit_status, 0) << c.name << played->err;
            EXPECT_NE(played->state.find(std::string{"\"frames\": "} + c.frames), std::string::npos)
                << c.name << played->state;
        }
        EXPECT_EQ(host.state, joiner.state) << c.name;
        EXPECT_EQ(without_comments(host.recording), without_comments(joiner.recording)) << c.name;
    }
}

// A limit given to one side binds the other as well, and of two limits the smaller counts: with
// 900 for the host and 600 for the joiner both end at 600.
TEST(NetplayTest, TheSmallerFrameLimitOfEitherSideEndsBoth) {
    struct Case {
        std::vector<std::string> host_limit;
        std::vector<std::string> joiner_limit;
        const char* frames;
    };
    const std::vector<Case> cases{
        {{"--max-frames", "700"}, {}, "700"},
        {{}, {"--max-frames", "500"}, "500"},
        {{"--max-frames", "900"}, {"--max-frames", "600"}, "600"},
    };
    for (const Case& c : cases) {
        // The scripts are made for 2000 frames, beyond each of the limits, so it is the limit that
        // ends the match.
        MatchSide host = side(side_script(LEFT_KEYS, 3, 2000), c.host_limit);
        MatchSide joiner = side(side_script(RIGHT_KEYS, 7, 2000), c.joiner_limit);
        play_match(host, joiner, 60);
        for (const MatchSide* played : {&host, &joiner}) {
            EXPECT_EQ(played->exit_status, 0) << c.frames << played->err;
            EXPECT_NE(played->state.find(std::string{"\"frames\": "} + c.frames), std::string::npos)
                << c.frames << played->state;
            // As a recording of one machine ends at its frame limit.
            EXPECT_NE(played->recording.find(std::string{"\n"} + c.frames + " end frames\n"),
                      std::string::npos)
                << played->recording;
        }
        EXPECT_EQ(without_comments(host.recording), without_comments(joiner.recording)) << c.frames;
    }
}

// Where both sides name a term and differ, the host's is used and the joiner says so on its error
// output, one time for each term.
TEST(NetplayTest, AJoinerIsToldOnceWhichOfItsTermsTheHostsReplace) {
    struct Case {
        std::vector<std::string> host_terms;
        std::vector<std::string> joiner_terms;
        std::vector<std::string> notes; // none when empty
    };
    const std::vector<Case> cases{
        {{"--speed", "150", "--delay", "2", "--clock", "10:00:00.00"},
         {"--speed", "50", "--delay", "5", "--clock", "01:02:03.00"},
         {"klot: the match runs at the host's speed, 150%, not --speed 50\n",
          "klot: the host set the input delay to 2; --delay 5 is not used\n",
          "klot: the host's clock 10:00:00.00 seeds the match; --clock 01:02:03.00 is not used\n"}},
        // The same terms need no word, nor a delay the host took from the joiner, nor none given.
        {{"--speed", "150", "--clock", "10:00:00.00"},
         {"--speed", "150", "--delay", "3", "--clock", "10:00:00.00"},
         {}},
        {{"--speed", "150"}, {}, {}},
    };
    for (const Case& c : cases) {
        MatchSide host = side("0 key space\n", c.host_terms);
        host.arguments.insert(host.arguments.end(), {"--max-frames", "30"});
        MatchSide joiner = side("0 key space\n", c.joiner_terms);
        play_match(host, joiner, 60);
        EXPECT_EQ(joiner.exit_status, 0) << joiner.err;
        for (const std::string& note : c.notes) {
            const std::size_t at = joiner.err.find(note);
            EXPECT_NE(at, std::string::npos) << joiner.err;
            // Searches again from one past the first find. If the note was missing, at is npos and
            // at + 1 wraps to 0; the second search then finds nothing either, so just the check
            // above fails.
            EXPECT_EQ(joiner.err.find(note, at + 1), std::string::npos) << "said twice";
        }
        if (c.notes.empty()) {
            // With no notes expected, neither wording may turn up: "not used" covers delay and
            // clock, and the second phrase the speed.
            EXPECT_EQ(joiner.err.find("not used"), std::string::npos) << joiner.err;
            EXPECT_EQ(joiner.err.find("host's speed"), std::string::npos) << joiner.err;
        }
        // The host's terms stand, so it has nothing to report in any of the cases.
        EXPECT_EQ(host.err.find("not used"), std::string::npos) << host.err;
    }
}

struct Refusal {
    const char* name;
    std::vector<std::string> join_arguments; // after --join ADDRESS
    const char* joiner_says;
    const char* host_says;
};

// A wrong code costs the joiner its match but not the host: the same host then takes a second
// joiner with the right code and plays to its limit of 50 frames.
TEST(NetplayTest, AJoinerWithAWrongCodeIsRefusedOnBothSidesAndTheHostWaitsOn) {
    TemporaryDirectory files;
    MatchSide host = side("0 key space\n", {"--max-frames", "50"});
    HostProgram hosting(files, host, "host");
    ASSERT_TRUE(hosting.address());
    const std::string address = "127.0.0.1:" + hosting.address()->port;
    ProgramCall wrong;
    wrong.arguments = {"--headless", "--join", address, "--code", "WRONG1"};
    // Returns when the refused joiner has ended, so the right one does not meet it at the host.
    const ProgramRun refused = run_program(KLOT_BINARY, wrong);
    EXPECT_EQ(refused.exit_status, 12);
    EXPECT_NE(refused.err.find("the host refused: wrong match code"), std::string::npos)
        << refused.err;
    // The host is still there for the right code, typed in lower case.
    std::string code = hosting.address()->code;
    for (char& c : code) {
        // The cast to unsigned char is needed because tolower is undefined for negative values.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    ProgramCall right;
    right.arguments = {"--headless", "--join", address, "--code", code};
    right.input = Input::none;
    write_file(files.path("j.script"), "0 key space\n");
    right.arguments.insert(right.arguments.end(), {"--script", files.path("j.script")});
    // Blocks for the length of the match; the host plays on meanwhile in its own process, and its
    // frame limit ends both.
    const ProgramRun joined = run_program(KLOT_BINARY, right);
    EXPECT_EQ(joined.exit_status, 0) << joined.err;
    hosting.finish(host, 20);
    EXPECT_EQ(host.exit_status, 0) << host.err;
    // Stops at the colon because the refused player's port differs from run to run.
    EXPECT_NE(host.err.find("refused a player from 127.0.0.1:"), std::string::npos) << host.err;
    EXPECT_NE(host.err.find(": wrong match code"), std::string::npos) << host.err;
}

TEST(NetplayTest, ASecondJoinerIsToldThatAMatchIsRunning) {
    TemporaryDirectory files;
    // Real time keeps the match going while the second joiner is started; at full speed 400 frames
    // could be over before it arrives.
    MatchSide host =
        side(side_script(LEFT_KEYS, 3, 100000), {"--real-time", "--max-frames", "400"});
    HostProgram hosting(files, host, "host");
    ASSERT_TRUE(hosting.address());
    const std::string address = "127.0.0.1:" + hosting.address()->port;
    // Its state at frame 1 shows it in the match, however slow this machine.
    const std::string playing_at_once = files.path("frame-1.json");
    MatchSide joiner =
        side(side_script(RIGHT_KEYS, 7, 100000, {{1, "state " + playing_at_once}}), {});
    ProgramCall first;
    first.arguments = side_arguments(files, joiner, "joiner");
    first.arguments.insert(first.arguments.end(),
                           {"--join", address, "--code", hosting.address()->code});
    BackgroundProgram playing(KLOT_BINARY, first, files.path("joiner.out"),
                              files.path("joiner.err"));
    // The second joiner must not come before the first is in the match, or it could take that
    // place itself.
    ASSERT_TRUE(eventually([&] { return file_exists(playing_at_once); }, std::chrono::seconds(30)))
        << read_file(files.path("host.err")) << read_file(files.path("joiner.err"));
    ProgramCall second;
    // Uses the right code, so that the running match is the one ground for the refusal.
    second.arguments = {"--headless", "--join", address, "--code", hosting.address()->code};
    const ProgramRun refused = run_program(KLOT_BINARY, second);
    EXPECT_EQ(refused.exit_status, 12);
    EXPECT_NE(refused.err.find("the host refused: a match is already running"), std::string::npos)
        << refused.err;
    // The first joiner must come through the interruption and finish as usual.
    EXPECT_EQ(playing.wait(30), 0);
    hosting.finish(host, 30);
    EXPECT_EQ(host.exit_status, 0) << host.err;
    EXPECT_NE(host.err.find("refused a second player from 127.0.0.1:"), std::string::npos)
        << host.err;
}

// Each call has to end with status 2 and a message that names the option. A bad combination must
// be caught before a match is opened, as no other player ever comes here.
TEST(NetplayTest, NetworkOptionsThatDoNotGoTogetherAreRefused) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Some values lie just past a limit: rollback 16 where 15 is taken above, delay 61, which the
    // protocol refuses as well. Port 70000 is beyond the 65535 a port can be.
    const std::vector<Case> cases{
        {{"--join", "127.0.0.1"}, "option '--join' requires '--code CODE'"},
        {{"--code", "ABC"}, "option '--code' requires '--join'"},
        {{"--delay", "3"}, "option '--delay' requires '--host' or '--join'"},
        {{"--real-time"}, "option '--real-time' requires '--host' or '--join'"},
        {{"--rollback", "3"}, "option '--rollback' requires '--host' or '--join'"},
        {{"--host", "--rollback", "16"}, "invalid value '16' for option '--rollback'"},
        {{"--host", "--rollback", "-1"}, "invalid value '-1' for option '--rollback'"},
        {{"--host", "--rollback", "8x"}, "invalid value '8x' for option '--rollback'"},
        {{"--host", "--join", "x", "--code", "A"}, "only one of '--host' and '--join'"},
        {{"--host", "70000"}, "invalid value '70000' for option '--host'"},
        {{"--join", "host:0", "--code", "A"}, "invalid value 'host:0' for option '--join'"},
        {{"--host", "--delay", "61"}, "invalid value '61' for option '--delay'"},
        {{"--host", "0", "--script", "s"}, "option '--script' in a networked match requires"},
        {{"--host", "--computer", "left"}, "option '--computer' does not go with a networked"},
    };
    for (const Case& c : cases) {
        ProgramCall call;
        call.arguments = c.arguments;
        const ProgramRun run = run_program(KLOT_BINARY, call);
        EXPECT_EQ(run.exit_status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// An address where nobody answers must end the joiner with status 12, as a refusal does, and with
// a message that names the address tried.
TEST(NetplayTest, JoiningWhereNoOneHostsEndsWithNoMatch) {
    // A socket of ours that never answers: bound and kept, so that no one else takes its port.
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0 from this initialisation, so bind picks a free one and getsockname has to
    // tell which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // The port comes back in network byte order, so ntohs has to turn it before it is printed. The
    // open socket takes in the joiner's datagrams unread, which makes for silence instead of an
    // error about a closed port.
    const std::string where = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    ProgramCall call;
    call.arguments = {"--headless", "--join", where, "--code", "ABC"};
    const ProgramRun run = run_program(KLOT_BINARY, call);
    ::close(silent);
    EXPECT_EQ(run.exit_status, 12);
    EXPECT_NE(run.err.find("no answer from " + where), std::string::npos) << run.err;
}

} // namespace
} // namespace klot::testing
