/*
 * Drives the start screen as the web page does: keys and commands go in through handle, and the
 * page, lines, cursor and returned action are read back. A screen is built from the choices, the
 * last play if there was one, and an offer made by page_offer, which settles what is greyed and
 * which recordings are listed. What the player chose leaves through take_page_play, which fills a
 * StartRequest, while other tests cover the plain numbers and the JSON in which plays and screens
 * are passed on. The tests move by counting lines, so a change in the order of the entries changes
 * the presses they need.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/web/page_start_input.h"

namespace {

using klot::backends::numbers_of_play;
using klot::backends::play_of_numbers;
using klot::backends::PlayNumbers;
using klot::backends::StartChoice;
using klot::backends::StartRequest;
using klot::platform::key_from_name;
using klot::start::AgainstComputer;
using klot::start::Choices;
using klot::start::Command;
using klot::start::Entry;
using klot::start::Play;
using klot::start::Side;
using klot::start::StartScreen;
using klot::start::TwoPlayers;

klot::platform::KeyPress press(const char* name) {
    // The name must be one that key_from_name knows, since the result is dereferenced without a
    // look.
    return *key_from_name(name);
}

TEST(PageStartInput, KeysReachTheScreenByTheirNames) {
    StartScreen screen{Choices{}, std::nullopt, klot::backends::page_offer(StartRequest{})};
    // The cursor goes 0, 1, 2 and back to 1, the entry for a match against the computer, which
    // Enter then opens.
    for (const char* name : {"down", "down", "up", "enter"}) {
        screen.handle(klot::backends::start_event_of_key(press(name)));
    }
    EXPECT_EQ(screen.page(), klot::start::Page::computer) << "down, down, up, Enter";
}

TEST(PageStartInput, KeysNamedByAPrintableCharacterTypeIt) {
    // A key types something only when its name is the one character itself. "space" is a word, so
    // it gives nothing, just like "enter" or "f1".
    const std::vector<std::pair<const char*, std::optional<char32_t>>> cases{
        {"a", U'a'},
        {"7", U'7'},
        {"+", U'+'},
        {"space", std::nullopt},
        {"enter", std::nullopt},
        {"backspace", std::nullopt},
        {"f1", std::nullopt},
    };
    for (const auto& [name, character] : cases) {
        const auto typed = klot::backends::typed_of_key(press(name));
        EXPECT_EQ(typed ? std::optional{typed->character} : std::nullopt, character) << name;
    }
}

TEST(PageStartInput, ThePageOffersNoWayOutNoOnlineAndNoKeysOfOnesChoiceButItsOwnRecordings) {
    StartScreen screen{Choices{}, std::nullopt, klot::backends::page_offer(StartRequest{})};
    std::vector<std::string> shown;
    for (const auto& line : screen.lines()) {
        shown.push_back(line.text + (line.enabled ? "" : " (greyed)"));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"two players here", "against the computer",
                                               "online (greyed)", "watch a recording", "help"}));
    // On the first page back has nowhere to go, and the page gives no way to quit, so the action
    // is none.
    EXPECT_EQ(screen.handle(Command::back), klot::start::Action::none);
    screen.handle(Command::down);
    screen.handle(Command::down);
    screen.handle(Command::down);
    EXPECT_EQ(screen.handle(Command::choose), klot::start::Action::none);
    EXPECT_EQ(screen.page(), klot::start::Page::watch) << "with no match kept, a file to open";
    EXPECT_EQ(screen.lines()[0].text, "open a file");
    EXPECT_EQ(screen.handle(Command::choose), klot::start::Action::open_file);
}

// The matches the runtime found kept, listed as the window lists them; one chosen is watched.
TEST(PageStartInput, TheKeptMatchesAreListedAndOneChosenIsWatched) {
    StartRequest request;
    request.watching = true;
    // Paths and labels go together by index: the label is what the screen shows, the path is what
    // a choice hands back.
    request.recording_paths = {"/k/new.rec", "/k/old.rec"};
    request.recording_labels = {"2027-01-04 10:42  two players here  3:2",
                                "2027-01-03 09:00  two players here  0:1"};
    StartScreen screen{Choices{}, std::nullopt, klot::backends::page_offer(request)};
    for (const Command command : {Command::down, Command::down, Command::down, Command::choose}) {
        EXPECT_EQ(screen.handle(command), klot::start::Action::none);
    }
    std::vector<std::string> shown;
    for (const auto& line : screen.lines()) {
        shown.push_back(line.text);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"open a file", request.recording_labels[0],
                                               request.recording_labels[1], "back"}));
    EXPECT_EQ(screen.cursor(), 1) << "on the newest";
    screen.handle(klot::start::Typed{U'x'});
    EXPECT_EQ(screen.lines()[0].text, "open a file") << "nothing is typed on the page";
    screen.handle(Command::down);
    ASSERT_EQ(screen.handle(Command::choose), klot::start::Action::start);
    // A fresh request, so the path found in it can only have come through the screen's play and
    // not from the request that listed the matches.
    StartRequest chosen;
    ASSERT_TRUE(klot::backends::take_page_play(screen.play(), chosen));
    EXPECT_EQ(chosen.choice, StartChoice::watch);
    EXPECT_EQ(chosen.watch_path, "/k/old.rec");
}

TEST(PageStartInput, AWayToPlayKeepsThroughItsNumbers) {
    // Both sides are covered, and levels 1 and 5 are the two ends of the range the screen offers.
    const std::vector<Play> plays{TwoPlayers{}, AgainstComputer{Side::left, 1},
                                  AgainstComputer{Side::right, 5}};
    for (const Play& play : plays) {
        EXPECT_EQ(play_of_numbers(numbers_of_play(play)), play);
    }
    // Numbers from the page that name nothing it plays.
    for (const PlayNumbers& numbers :
         {PlayNumbers{0, 0, 0}, PlayNumbers{2, 0, 6}, PlayNumbers{2, 2, 3}, PlayNumbers{3, 0, 3},
          PlayNumbers{-1, 0, 0}}) {
        // Numbers that fit no play give an empty result and are not bent to the nearest valid one.
        EXPECT_EQ(play_of_numbers(numbers), std::nullopt) << numbers[0] << numbers[1] << numbers[2];
    }
}

TEST(PageStartInput, AfterAMatchAgainstTheComputerItsSideAndLevelStayChosen) {
    const Play last = AgainstComputer{Side::left, 5};
    StartScreen screen{klot::backends::choices_after(last), last,
                       klot::backends::page_offer(StartRequest{})};
    // With a last play the menu begins with "play again", which pushes the other entries down by
    // one: two steps lead to the computer's entry where one would do without it.
    for (const Command command : {Command::down, Command::down, Command::choose}) {
        screen.handle(command);
    }
    ASSERT_EQ(screen.page(), klot::start::Page::computer);
    EXPECT_EQ(screen.lines()[0].text, "the computer plays: left");
    EXPECT_EQ(screen.lines()[1].text, "level: 5 (1 to 5)");
    screen.handle(Command::back);
    // The line is looked up through the cursor, so this checks where the cursor returned to and
    // not just that the entry exists.
    EXPECT_EQ(screen.lines()[static_cast<std::size_t>(screen.cursor())].text,
              "against the computer")
        << "back on the entry it came from";
    // A match between two players, or none at all, has no side or level to carry over, so the
    // defaults come back.
    EXPECT_EQ(klot::backends::choices_after(Play{TwoPlayers{}}), Choices{});
    EXPECT_EQ(klot::backends::choices_after(std::nullopt), Choices{});
}

TEST(PageStartInput, TheWayChosenBecomesTheRuntimesRequest) {
    StartRequest request;
    ASSERT_TRUE(klot::backends::take_page_play(AgainstComputer{Side::left, 4}, request));
    EXPECT_EQ(request.choice, StartChoice::computer);
    EXPECT_TRUE(request.choices.computer_left);
    EXPECT_EQ(request.choices.computer_level, 4);
    // The same request is used again, so this also shows that an earlier choice is overwritten.
    ASSERT_TRUE(klot::backends::take_page_play(TwoPlayers{}, request));
    EXPECT_EQ(request.choice, StartChoice::two_players);
    // A play that cannot be turned into a request gives false, so callers have to look at the
    // result before they use the request.
    EXPECT_FALSE(klot::backends::take_page_play(klot::start::HostMatch{}, request));
}

TEST(PageStartInput, TheScreensJsonNamesItsPageLinesAndCursor) {
    StartScreen screen{Choices{}, Play{TwoPlayers{}}, klot::backends::page_offer(StartRequest{})};
    const std::string json = klot::backends::start_screen_json(screen);
    // rfind at position 0 matches only a prefix, so this pins the order of the first fields as
    // well as their values.
    EXPECT_EQ(json.rfind(R"({"page":"main","heading":"","cursor":0,"lines":[{"text")", 0), 0U);
    EXPECT_NE(json.find(R"({"text":"play again","item":true,"enabled":true,"reason":"","row":8})"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("text":"watch a recording","item":true,"enabled":true)"),
              std::string::npos);
    // The text "message":""} is 13 characters long, so this compares exactly the end of the JSON.
    EXPECT_EQ(json.substr(json.size() - 13), R"("message":""})");
    // An offer pairs an entry with the reason it is greyed. Quotes inside that reason would end
    // the JSON string early if they were not escaped.
    const klot::start::Offer quoted{{{klot::start::Entry::online, "needs \"a\" server"}}, {}};
    const std::string greyed =
        klot::backends::start_screen_json(StartScreen{Choices{}, std::nullopt, quoted});
    EXPECT_NE(greyed.find(R"("reason":"needs \"a\" server")"), std::string::npos)
        << "quotes escaped";
}

TEST(PageStartInput, WithAMatchServerOnlineHostsAndJoinsByTheCodeAlone) {
    using klot::start::Action;
    using klot::start::Page;
    using klot::start::Typed;
    // The server's address as second argument is what enables the online entry; the offers made
    // without one show it greyed.
    StartScreen screen{Choices{}, std::nullopt,
                       klot::backends::page_offer(StartRequest{}, "example.org:27317")};
    ASSERT_EQ(screen.lines()[2].text, "online");
    EXPECT_TRUE(screen.lines()[2].enabled);
    screen.handle(Command::down);
    screen.handle(Command::down);
    screen.handle(Command::choose);
    ASSERT_EQ(screen.page(), Page::online);

    // Hosting starts before there is a code. The screen shows that it is asking until
    // show_host_code supplies one, and then the code and the waiting line appear.
    ASSERT_EQ(screen.handle(Command::choose), Action::start) << "host a match";
    EXPECT_TRUE(std::holds_alternative<klot::start::HostMatch>(screen.play()));
    EXPECT_EQ(screen.lines()[2].text, "asking the match server for a code");
    screen.show_host_code("ABCDEFG", 0);
    EXPECT_EQ(screen.lines()[1].text, "ABCDEFG");
    EXPECT_EQ(screen.lines()[2].text, "through example.org:27317: waiting for them to join");
    screen.handle(Command::back);
    ASSERT_EQ(screen.page(), Page::online);

    screen.handle(Command::down);
    screen.handle(Command::choose);
    ASSERT_EQ(screen.page(), Page::join);
    EXPECT_EQ(screen.cursor(), 1) << "on the code: there is no address to type";
    EXPECT_EQ(screen.lines()[0].text, "through the match server example.org:27317");
    EXPECT_FALSE(screen.lines()[0].item);
    screen.handle(Command::up);
    EXPECT_EQ(screen.cursor(), 1) << "the server's line is no field";
    screen.handle(Command::down);
    // With the code still empty, choosing to join starts nothing and leaves a message instead. The
    // cursor then goes back up to the field to type.
    EXPECT_EQ(screen.handle(Command::choose), Action::none);
    EXPECT_EQ(screen.message(), "type the code the host shows");
    screen.handle(Command::up);
    for (const char32_t c : std::u32string{U"ab2"}) {
        screen.handle(Typed{c});
    }
    screen.handle(Command::down);
    ASSERT_EQ(screen.handle(Command::choose), Action::start);
    // The address stays empty because the page already knows its server, and the code is passed on
    // just as typed, in lower case.
    const Play joined = klot::start::JoinMatch{"", "ab2"};
    EXPECT_EQ(screen.play(), joined);
}

} // namespace
