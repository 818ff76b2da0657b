/*
 * Plays one side of a match inside the test process, by direct calls into session/net, against a
 * klot program started as a child process. The fixture hosts a match and starts the joiner from
 * the listening callback; its tests then send hand-made messages over the match's link and judge
 * the joiner by its exit status and error output. The handshake tests go without the fixture: one
 * joins a hosting klot twice from here, the other listens on a bare link and turns klot away.
 * Since the two sides run at their own pace, the receive loops are bounded by a deadline or a
 * number of rounds.
 */
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "session/net/match.h"
#include "support/netplay_match.h"
#include "support/output_files.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

namespace net = session::net;

// Input delay of the hosted matches, in frames. The "of 2 sent" expected below depends on it: it
// counts the inputs the joiner sends before its first frame.
constexpr int DELAY = 2;

// This test is the host, by the program's own handshake, and klot the joiner; what the
// host sends after it is up to each test.
class NetplayPeerTest : public ::testing::Test {
  protected:
    // Hosts with the version given; the joiner starts once the port is open.
    std::variant<net::Match, net::MatchFailure> host(const std::string& version) {
        net::HostRequest request;
        // Port 0 lets the system pick a free port; the one it opened reaches the joiner through
        // the callback.
        request.port = 0;
        request.code = "TEST42";
        request.version = version;
        request.delay = DELAY;
        request.clock = {12, 0, 0, 0};
        // host_match returns a Match once a joiner is in it, so the joiner has to be started from
        // inside that call.
        request.listening = [this](std::uint16_t port, const std::string& code) {
            write_file(files.path("joiner.script"), "0 key space\n");
            ProgramCall call;
            call.arguments = {"--headless",
                              "--script",
                              files.path("joiner.script"),
                              "--record",
                              files.path("joiner.rec"),
                              "--join",
                              "127.0.0.1:" + std::to_string(port),
                              "--code",
                              code};
            joiner = std::make_unique<BackgroundProgram>(
                KLOT_BINARY, call, files.path("joiner.out"), files.path("joiner.err"));
        };
        return net::host_match(request);
    }
    std::string joiner_err() { return read_file(files.path("joiner.err")); }

    // Declared before joiner and so destroyed after it: the directory outlives the program that
    // writes there.
    TemporaryDirectory files;
    std::unique_ptr<BackgroundProgram> joiner;
};

std::vector<std::uint8_t> bytes_of(const net::Message& message) {
    return net::encode(message);
}

// One input of ours, with the joiner's inputs before taken said to be in.
std::vector<std::uint8_t> input_bytes(std::uint64_t taken, net::FrameInput input) {
    // taken is a count, not a frame number: with frame 0 in, it is 1.
    return bytes_of(net::Inputs{taken, {std::move(input)}});
}

TEST_F(NetplayPeerTest, MalformedMessagesEndTheMatchWithTheirReason) {
    const auto valid_first = input_bytes(0, net::FrameInput{0, false, {}, std::nullopt});
    // Begins as a valid input message, so that its length alone is wrong.
    std::vector<std::uint8_t> too_long = valid_first;
    too_long.resize(net::MAX_MESSAGE_BYTES + 100, 0);
    // sent goes out in order, one send_bytes for each entry. Some reasons stop before the closing
    // bracket, where the rest depends on the frame the joiner has reached.
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> sent;
        std::string reason;
    };
    const std::string over = std::to_string(net::MAX_MESSAGE_BYTES);
    // Raw cases start with the type byte, here 6 or 42. The repeated frame 0 differs from
    // valid_first in its second field, and it is this difference that the joiner reports.
    const std::vector<Case> cases{
        {"too long",
         {too_long},
         "(a message of " + std::to_string(net::MAX_MESSAGE_BYTES + 100) + " bytes, over " + over +
             ")"},
        {"too short", {{6, 0, 0}}, "(too short for its input)"},
        {"unknown type", {{42, 1, 2, 3}}, "(a message of unknown type 42)"},
        {"a frame far in the future",
         {valid_first, input_bytes(0, net::FrameInput{1'000'000, false, {}, std::nullopt})},
         "(input for frame 1000000, far ahead of frame "},
        {"a frame again, not the same",
         {valid_first, input_bytes(0, net::FrameInput{0, true, {}, std::nullopt})},
         "(input for frame 0 again, and not the same)"},
        {"a handshake message", {bytes_of(net::Ping{1})}, "(a handshake message during"},
        {"a check with too few fields",
         {valid_first, bytes_of(net::StateCheck{0, {"1"}, 0})},
         "(a check of 1 fields, not "},
        {"more inputs taken than were sent",
         {input_bytes(1000, net::FrameInput{0, false, {}, std::nullopt})},
         "(frames up to 1000 taken, of 2 sent)"},
        {"a check before the first checked frame",
         {input_bytes(0, net::FrameInput{0, false, {}, 42})},
         "(a check too early)"},
        {"a refusal once the match runs",
         {valid_first, bytes_of(net::Refuse{net::RefuseReason::match_running, "1.0.0"})},
         "(a refusal during the match)"},
        {"a pause step out of turn",
         {bytes_of(net::PauseBid{5, 0, net::BidKind::none, {}})},
         "(step 0 of pause 5 out of turn)"},
    };
    // A malformed message ends the match, so each case needs a new host and a new joiner.
    for (const Case& c : cases) {
        auto made = host("1.0.0");
        ASSERT_TRUE(std::holds_alternative<net::Match>(made)) << c.name;
        net::Match& match = std::get<net::Match>(made);
        for (const auto& bytes : c.sent) {
            // Goes out as it stands, without encode, which could not produce the broken cases.
            match.link->send_bytes(bytes);
        }
        const int status = joiner->wait(20);
        EXPECT_EQ(status, 13) << c.name << "\n" << joiner_err();
        EXPECT_NE(
            joiner_err().find("the other player sent a malformed message " + std::string{c.reason}),
            std::string::npos)
            << c.name << "\n"
            << joiner_err();
        // Ending on an error must still leave a well-formed recording.
        EXPECT_EQ(check_file(files.path("joiner.rec"), FileCheck::recording), "") << c.name;
        // Without this, host() would start the next program before the assignment drops the old
        // one, with both on the same output files.
        joiner.reset();
    }
}

// Plays along with the joiner, its own checks sent back as ours and a space for every serve,
// until it has run the frames given; then sends its first input again, long past.
TEST_F(NetplayPeerTest, AnInputLongPastEndsTheMatch) {
    auto made = host("1.0.0");
    ASSERT_TRUE(std::holds_alternative<net::Match>(made));
    net::Link& link = *std::get<net::Match>(made).link;
    constexpr std::uint64_t PLAYED = 4200; // more than a late copy can lag
    // The joiner's next frame to answer, and so also the number of frames answered.
    std::uint64_t next = 0;
    const platform::KeyPress SPACE{platform::Key{' ', 57}};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (next < PLAYED && std::chrono::steady_clock::now() < until) {
        net::Received got = link.receive(std::chrono::milliseconds(20));
        auto* message = std::get_if<net::Message>(&got);
        if (message == nullptr) {
            if (!std::holds_alternative<net::Silence>(got)) {
                break; // the joiner went away
            }
            continue;
        }
        if (auto* bid = std::get_if<net::PauseBid>(message)) {
            // Repeats the joiner's pause and step, as a bid for another step would be out of turn.
            link.send(net::PauseBid{bid->pause, bid->step, net::BidKind::key, SPACE});
        } else if (auto* inputs = std::get_if<net::Inputs>(message)) {
            for (const net::FrameInput& input : inputs->inputs) {
                // Messages may carry frames already answered; matching next alone answers each
                // frame once and in order.
                if (input.frame == next) {
                    // Frames 0 to next are in, hence next + 1 taken: the answer to frame 0 says 1.
                    // Returning the joiner's own check leaves it no difference to find.
                    link.send(
                        net::Inputs{next + 1, {net::FrameInput{next, false, {}, input.check}}});
                    ++next;
                }
            }
        }
    }
    // Tells a joiner that left early, or a passed deadline, from a wrong reaction to the old
    // input.
    ASSERT_EQ(next, PLAYED) << joiner_err();
    link.send(net::Inputs{next, {net::FrameInput{0, false, {}, std::nullopt}}});
    EXPECT_EQ(joiner->wait(20), 13) << joiner_err();
    EXPECT_NE(joiner_err().find("(input for frame 0, in the past of frame "), std::string::npos)
        << joiner_err();
}

TEST(NetplayHandshakeTest, AJoinerOfAnotherVersionOrProtocolIsToldWhyOnBothSides) {
    TemporaryDirectory files;
    MatchSide side;
    side.script = "0 key space\n";
    side.arguments = {"--max-frames", "10"};
    HostProgram hosting(files, side, "host");
    ASSERT_TRUE(hosting.address());
    const auto port = static_cast<std::uint16_t>(std::stoi(hosting.address()->port));

    net::JoinRequest older;
    older.host = "127.0.0.1";
    older.port = port;
    older.code = hosting.address()->code;
    older.version = "0.3";
    auto refused = net::join_match(older);
    ASSERT_TRUE(std::holds_alternative<net::MatchFailure>(refused));
    EXPECT_EQ(std::get<net::MatchFailure>(refused).message,
              "the host refused: the other player runs klot 1.0.0, this is 0.3");

    // A hello whose layout this build cannot know, but whose protocol number it can read.
    auto linked = net::Link::connect("127.0.0.1", port, std::chrono::seconds(5));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<net::Link>>(linked));
    net::Link& link = *std::get<std::unique_ptr<net::Link>>(linked);
    // Type 1, then 99 and 0 for the protocol number, low byte first; the last two bytes fit no
    // known layout.
    link.send_bytes(std::vector<std::uint8_t>{1, 99, 0, 0xff, 0xff});
    std::optional<net::Refuse> refusal;
    // At most 50 waits of 100 ms, five seconds in all; other messages are passed over.
    for (int i = 0; i < 50 && !refusal; ++i) {
        net::Received got = link.receive(std::chrono::milliseconds(100));
        if (auto* message = std::get_if<net::Message>(&got)) {
            if (auto* refuse = std::get_if<net::Refuse>(message)) {
                refusal = *refuse;
            }
        }
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, net::RefuseReason::other_protocol);

    // A refusal does not end the host's wait for a player, so a signal has to. finish then
    // collects its error output, which must name both refused joiners.
    hosting.program().kill(SIGTERM);
    hosting.finish(side, 10);
    EXPECT_NE(side.err.find(": it runs klot 0.3, this is 1.0.0"), std::string::npos) << side.err;
    EXPECT_NE(side.err.find(": it speaks network protocol 99, this is " +
                            std::to_string(net::PROTOCOL_VERSION)),
              std::string::npos)
        << side.err;
}

TEST(NetplayHandshakeTest, AJoinerIsToldWhenTheHostRunsAnotherVersion) {
    auto listened = net::Link::listen(0);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<net::Link>>(listened));
    net::Link& older_host = *std::get<std::unique_ptr<net::Link>>(listened);
    TemporaryDirectory files;
    ProgramCall call;
    call.arguments = {"--headless", "--join", "127.0.0.1:" + std::to_string(older_host.port()),
                      "--code", "ANY"};
    BackgroundProgram joining(KLOT_BINARY, call, files.path("out"), files.path("err"));
    bool answered = false;
    // At most 100 waits of 100 ms, ten seconds in all.
    for (int i = 0; i < 100 && !answered; ++i) {
        net::Received got = older_host.receive(std::chrono::milliseconds(100));
        if (auto* message = std::get_if<net::Message>(&got)) {
            // Whatever message came is answered with the refusal, but the loop ends on a Hello.
            answered = std::holds_alternative<net::Hello>(*message);
            older_host.refuse_peer(net::Refuse{net::RefuseReason::other_version, "0.3"});
        }
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(joining.wait(10), 12);
    EXPECT_NE(read_file(files.path("err"))
                  .find("klot: the host refused: the other player runs klot 0.3, this is 1.0.0"),
              std::string::npos)
        << read_file(files.path("err"));
}

} // namespace
} // namespace klot::testing
