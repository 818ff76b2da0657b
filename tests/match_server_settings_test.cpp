/*
 * Checks how a saved server setting becomes the server a match goes through. Text is first parsed
 * into settings, which are merged under options read from a command line; settling then decides
 * whether the match has a server or lacks what it needs. The tests keep that order, since merging
 * fills in what settling looks at, and compare host, port and code at the end.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/options.h"
#include "runtime/settings.h"

namespace klot::runtime {
namespace {

// A refused command line fails the expectation but doesn't stop the test: the caller goes on with
// default options. The error's message is fetched only on failure, when the line does hold an
// error.
Options parsed(std::vector<std::string_view> arguments) {
    auto line = parse_command_line(arguments);
    EXPECT_TRUE(std::holds_alternative<CommandLine>(line))
        << std::get<CommandLineError>(line).message;
    return std::holds_alternative<CommandLine>(line) ? std::get<CommandLine>(line).options
                                                     : Options{};
}

TEST(MatchServerSettingsTest, TheSettingsNameAServerAndRefuseWhatCannotBeOne) {
    const SettingsRead good = parse_settings("[network]\nserver = play.example.org:4000\n");
    EXPECT_EQ(good.problem, "");
    EXPECT_EQ(good.settings.server, "play.example.org:4000");
    EXPECT_EQ(parse_settings("[network]\nserver =\n").settings.server, "");
    for (const char* bad :
         {"server = a b", "server = host:0", "server = host:70000", "server = :4000"}) {
        const SettingsRead read = parse_settings(std::string{"[network]\n"} + bad + "\n");
        EXPECT_NE(read.problem.find("line 2"), std::string::npos) << bad << ": " << read.problem;
    }
    const Settings reread = parse_settings(format_settings(good.settings)).settings;
    EXPECT_EQ(reread, good.settings);
}

TEST(MatchServerSettingsTest, AWindowsHostOrJoinerGoesThroughTheSettingsServerUnlessOneIsGiven) {
    Settings settings;
    settings.server = "play.example.org";

    Options host = parsed({"--host"});
    merge_settings_under(host, settings);
    EXPECT_EQ(settle_match_server(host), std::nullopt);
    EXPECT_EQ(host.server_host, "play.example.org");
    EXPECT_EQ(host.server_port, 27316);
    EXPECT_EQ(host.net_port, 0); // any free port, as with --server

    // The code is typed in lower case and expected in upper case once settled.
    Options joiner = parsed({"--join", "k7qx2pa"});
    merge_settings_under(joiner, settings);
    EXPECT_EQ(settle_match_server(joiner), std::nullopt);
    EXPECT_EQ(joiner.match_code, "K7QX2PA");
    EXPECT_EQ(joiner.server_host, "play.example.org");

    Options given = parsed({"--server", "other.example.org:5", "--join", "K7QX2PA"});
    merge_settings_under(given, settings);
    EXPECT_EQ(given.server_host, "other.example.org");
    EXPECT_EQ(given.server_port, 5);

    // With no server from either source, the same argument isn't enough to join, and the refusal
    // asks for a separate code.
    Options none = parsed({"--join", "K7QX2PA"});
    merge_settings_under(none, Settings{});
    const auto refused = settle_match_server(none);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("requires '--code CODE'"), std::string::npos) << *refused;
}

} // namespace
} // namespace klot::runtime
