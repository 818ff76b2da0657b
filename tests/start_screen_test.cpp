/*
 * Drives the start screen without a window: events go in through feed, and the tests look at the
 * returned action and at the page, lines, cursor, message, play and choices that result. An action
 * such as start or save tells the host what to do, and the details are then read from the screen.
 * The main page's entries stand in a fixed order, which the runs of DOWN count on: two players,
 * computer, online, watch a recording, controls, help, quit. A last play puts play again above
 * them, and an offer can leave entries out.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/start/help_text.h"
#include "backends/start/remembered.h"
#include "backends/start/start_screen.h"

namespace {

using klot::start::Action;
using klot::start::AgainstComputer;
using klot::start::Choices;
using klot::start::Command;
using klot::start::Entry;
using klot::start::Event;
using klot::start::HostMatch;
using klot::start::JoinMatch;
using klot::start::KeyPressed;
using klot::start::Offer;
using klot::start::Page;
using klot::start::Play;
using klot::start::Pointer;
using klot::start::Side;
using klot::start::StartScreen;
using klot::start::TwoPlayers;
using klot::start::Typed;

constexpr Command UP = Command::up;
constexpr Command DOWN = Command::down;
constexpr Command LEFT = Command::left;
constexpr Command RIGHT = Command::right;
constexpr Command CHOOSE = Command::choose;
constexpr Command BACK = Command::back;

// Feeds the events and gives the last action.
Action feed(StartScreen& screen, const std::vector<Event>& events) {
    // Actions of the earlier events are dropped, so a test that cares about one in the middle must
    // end a feed there. An empty list gives Action::none.
    Action last = Action::none;
    for (const Event& event : events) {
        last = screen.handle(event);
    }
    return last;
}

std::vector<Event> typing(std::string_view text) {
    std::vector<Event> events;
    for (const char c : text) {
        events.emplace_back(Typed{static_cast<char32_t>(c)});
    }
    return events;
}

std::string selected_text(const StartScreen& screen) {
    // The cursor is an index into the lines as shown, those that cannot be chosen included, so it
    // fits lines() directly.
    return screen.lines()[static_cast<std::size_t>(screen.cursor())].text;
}

struct PlayCase {
    std::string name;
    std::vector<Event> events;
    Play play;
};

TEST(StartScreen, EachWayToPlayStartsFromItsPage) {
    // The computer page opens with the cursor on its start line, with the level above that and the
    // side above the level. In the fourth case UP, UP reaches the side and RIGHT turns it to left,
    // then DOWN and three RIGHTs take the level from 3 to 5, where it stops. In the fifth, five
    // LEFTs stop at 1.
    const std::vector<PlayCase> cases{
        {"two players", {CHOOSE}, TwoPlayers{}},
        {"two players by keys",
         {KeyPressed{"down"}, KeyPressed{"up"}, KeyPressed{"enter"}},
         TwoPlayers{}},
        {"computer as it stands", {DOWN, CHOOSE, CHOOSE}, AgainstComputer{Side::right, 3}},
        {"computer left at 5",
         {DOWN, CHOOSE, UP, UP, RIGHT, DOWN, RIGHT, RIGHT, RIGHT, DOWN, CHOOSE},
         AgainstComputer{Side::left, 5}},
        {"computer level floor",
         {DOWN, CHOOSE, UP, LEFT, LEFT, LEFT, LEFT, LEFT, DOWN, CHOOSE},
         AgainstComputer{Side::right, 1}},
        {"host", {DOWN, DOWN, CHOOSE, CHOOSE}, HostMatch{}},
    };
    for (const PlayCase& c : cases) {
        StartScreen screen{Choices{}};
        EXPECT_EQ(feed(screen, c.events), Action::start) << c.name;
        EXPECT_EQ(screen.play(), c.play) << c.name;
    }
}

TEST(StartScreen, JoiningTakesTheTypedAddressAndCode) {
    StartScreen screen{Choices{}};
    feed(screen, {DOWN, DOWN, CHOOSE, DOWN, CHOOSE});
    ASSERT_EQ(screen.page(), Page::join);
    feed(screen, typing("127.0.0.x"));
    feed(screen, {KeyPressed{"backspace"}, Typed{U'1'}, Typed{U'\n'}, Typed{U'\u00e9'}});
    EXPECT_EQ(feed(screen, {DOWN, DOWN, CHOOSE}), Action::none) << "no code yet";
    EXPECT_NE(screen.message().find("code"), std::string::npos);
    feed(screen, {UP});
    feed(screen, typing("ab12"));
    EXPECT_EQ(feed(screen, {DOWN, CHOOSE}), Action::start);
    EXPECT_EQ(screen.play(), (Play{JoinMatch{"127.0.0.1", "ab12"}}));
    EXPECT_EQ(screen.choices().join_address, "127.0.0.1");

    // The choices carry the entry and the address but not the code: the first CHOOSE opens the
    // online page, and the join page begins on an empty code.
    StartScreen again{screen.choices()};
    feed(again, {CHOOSE, DOWN, CHOOSE});
    EXPECT_EQ(selected_text(again), "code: ") << "a remembered address goes straight to the code";
}

TEST(StartScreen, HostingShowsTheCodeAndCanBeCancelled) {
    StartScreen screen{Choices{}};
    EXPECT_EQ(feed(screen, {DOWN, DOWN, CHOOSE, CHOOSE}), Action::start);
    EXPECT_EQ(screen.page(), Page::host_wait);
    screen.show_host_code("7q2k", 27315);
    EXPECT_EQ(screen.lines()[1].text, "7q2k");
    EXPECT_EQ(screen.lines()[2].text, "port 27315: waiting for them to join");
    EXPECT_EQ(selected_text(screen), "cancel");
    EXPECT_EQ(feed(screen, {BACK}), Action::cancel_host);
    EXPECT_EQ(screen.page(), Page::online);
    screen.show_problem("port 1 is taken");
    EXPECT_EQ(screen.message(), "port 1 is taken");
}

TEST(StartScreen, AfterAMatchPlayAgainComesFirst) {
    // The second argument is the match just played. It adds the play again line at the top, and
    // choosing that gives the same play back, side and level included.
    StartScreen screen{Choices{}, Play{AgainstComputer{Side::left, 2}}};
    EXPECT_EQ(selected_text(screen), "play again");
    EXPECT_EQ(screen.lines().front().text, "play again");
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::start);
    EXPECT_EQ(screen.play(), (Play{AgainstComputer{Side::left, 2}}));
}

TEST(StartScreen, F1OpensTheHelpFromEveryPageButTheWaitForAJoiner) {
    StartScreen screen{Choices{}};
    feed(screen, {DOWN, CHOOSE});
    ASSERT_EQ(screen.page(), Page::computer);
    EXPECT_EQ(feed(screen, {KeyPressed{"f1"}}), Action::none);
    EXPECT_EQ(screen.page(), Page::help);
    EXPECT_EQ(selected_text(screen), "back");
    EXPECT_EQ(feed(screen, {BACK}), Action::none);
    EXPECT_EQ(screen.page(), Page::computer) << "back on the page it was opened from";
    EXPECT_EQ(feed(screen, {BACK}), Action::none);
    EXPECT_EQ(screen.page(), Page::main);
    EXPECT_EQ(feed(screen, {KeyPressed{"f1"}}), Action::none);
    EXPECT_EQ(screen.page(), Page::help);

    StartScreen hosting{Choices{}};
    ASSERT_EQ(feed(hosting, {DOWN, DOWN, CHOOSE, CHOOSE}), Action::start);
    EXPECT_EQ(feed(hosting, {KeyPressed{"f1"}}), Action::none);
    EXPECT_EQ(hosting.page(), Page::host_wait) << "the wait stays, with its code and cancel";
}

TEST(StartScreen, EscapeGoesBackAPageAndQuitsFromTheFirst) {
    StartScreen screen{Choices{}};
    feed(screen, {DOWN, DOWN, CHOOSE, DOWN, CHOOSE});
    ASSERT_EQ(screen.page(), Page::join);
    EXPECT_EQ(feed(screen, {KeyPressed{"escape"}}), Action::none);
    EXPECT_EQ(screen.page(), Page::online);
    EXPECT_EQ(feed(screen, {BACK}), Action::none);
    EXPECT_EQ(screen.page(), Page::main);
    EXPECT_EQ(selected_text(screen), "online") << "back where it was left";
    EXPECT_EQ(feed(screen, {BACK}), Action::quit);
}

TEST(StartScreen, TheLastEntryChosenIsWhereTheNextStartBegins) {
    StartScreen screen{Choices{}};
    // From the start line, UP reaches the level and one RIGHT takes it from 3 to 4. The new screen
    // then begins on the computer entry, so two CHOOSEs are enough: one opens the page, one
    // starts.
    feed(screen, {DOWN, CHOOSE, UP, RIGHT, DOWN, DOWN, CHOOSE});
    EXPECT_EQ(screen.choices().entry, Entry::computer);
    EXPECT_EQ(screen.choices().computer.level, 4);
    StartScreen next{screen.choices()};
    EXPECT_EQ(selected_text(next), "against the computer");
    EXPECT_EQ(feed(next, {CHOOSE, CHOOSE}), Action::start);
    EXPECT_EQ(next.play(), (Play{AgainstComputer{Side::right, 4}}));
}

TEST(StartScreen, RememberedChoicesComeBackWithTheCursorOnTheWayToPlay) {
    using klot::session::RememberedChoices;
    using klot::session::WayToPlay;
    klot::session::KeyBindings keys;
    keys.reading = klot::session::KeyReading::by_position;
    const std::vector<std::pair<RememberedChoices, std::string>> cases{
        {{WayToPlay::two_players, false, 3, "", false}, "two players here"},
        {{WayToPlay::computer, true, 5, "", true}, "against the computer"},
        {{WayToPlay::online, false, 1, "host.lan:4000", false}, "online"},
    };
    for (const auto& [remembered, selected] : cases) {
        const Choices choices = klot::start::choices_from(remembered, keys);
        // Converted there and back, so a field that one of the two conversions loses shows up when
        // its value is not the default.
        EXPECT_EQ(klot::start::remembered_of(choices), remembered) << selected;
        EXPECT_EQ(choices.keys, keys);
        StartScreen screen{choices};
        EXPECT_EQ(selected_text(screen), selected);
    }
    StartScreen computer{klot::start::choices_from(cases[1].first, keys)};
    EXPECT_EQ(feed(computer, {CHOOSE, CHOOSE}), Action::start);
    // The true in this case's second field is read as the computer on the left.
    EXPECT_EQ(computer.play(), (Play{AgainstComputer{Side::left, 5}}));
}

TEST(StartScreen, OnlyAWayToPlayIsOfferedFirstNextTime) {
    StartScreen screen{Choices{}};
    // The cursor goes computer, controls, help: each BACK returns to the entry that was opened, so
    // three DOWNs from computer reach controls and one more reaches help.
    feed(screen, {DOWN, CHOOSE, BACK, DOWN, DOWN, DOWN, CHOOSE, BACK, DOWN, CHOOSE, BACK});
    EXPECT_EQ(selected_text(screen), "help") << "back on the entry of the page left";
    EXPECT_EQ(screen.choices().entry, Entry::computer) << "controls and help are no way to play";
}

TEST(StartScreen, TheAddressTakesTheCharactersOfAnAddressOnly) {
    StartScreen screen{Choices{}};
    feed(screen, {DOWN, DOWN, CHOOSE, DOWN, CHOOSE});
    feed(screen, typing("[::1]:27315 #;x"));
    // The space, the # and the ; are left out, and the x after them is still taken, so a refused
    // character does not end the typing.
    EXPECT_EQ(screen.choices().join_address, "[::1]:27315x");
    feed(screen, {DOWN});
    feed(screen, typing("a b"));
    EXPECT_EQ(screen.lines()[1].text, "code: a b") << "the code is any text";
}

TEST(StartScreen, WatchingARecordingIsShownDisabledWithItsReason) {
    StartScreen screen{Choices{}};
    feed(screen, {DOWN, DOWN, DOWN});
    EXPECT_EQ(selected_text(screen), "watch a recording");
    // The default offer has no watching. A disabled line can still hold the cursor, which is how
    // its reason gets to be shown.
    EXPECT_FALSE(screen.lines()[3].enabled);
    EXPECT_FALSE(screen.message().empty());
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::none);
    EXPECT_EQ(screen.page(), Page::main);
}

TEST(StartScreen, AHostThatOpensFilesItselfIsAskedToOpenOne) {
    Offer offer;
    offer.watching = true;
    offer.opens_files = true;
    StartScreen screen{Choices{}, std::nullopt, offer};
    feed(screen, {DOWN, DOWN, DOWN});
    EXPECT_EQ(selected_text(screen), "watch a recording");
    EXPECT_TRUE(screen.lines()[3].enabled);
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::none);
    EXPECT_EQ(selected_text(screen), "open a file");
    EXPECT_EQ(feed(screen, typing("m.rec")), Action::none);
    EXPECT_EQ(selected_text(screen), "open a file") << "no path is typed";
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::open_file);
    EXPECT_EQ(screen.page(), Page::watch) << "the list stays while the host asks";
    EXPECT_EQ(screen.choices().entry, Entry::two_players) << "watching is not a way to play";
}

// A host with a player: the kept matches listed under the path to type, newest first.
Offer watching_offer() {
    Offer offer;
    offer.watching = true;
    // A label belongs to the recording at the same index, so both lists need the same length and
    // order.
    offer.recordings = {{"/r/new.rec"}, {"/r/old.rec"}};
    offer.recording_labels = {"2027-01-04 10:42  two players here  3:2",
                              "2027-01-03 09:00  two players here  0:1"};
    return offer;
}

TEST(StartScreen, TheWatchPageListsTheKeptMatchesAndEnterWatchesOne) {
    StartScreen screen(Choices{}, std::nullopt, watching_offer());
    // "watch a recording" is the fourth entry: two players, computer, online, watch.
    EXPECT_EQ(feed(screen, {DOWN, DOWN, DOWN}), Action::none);
    EXPECT_EQ(selected_text(screen), "watch a recording");
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::none);
    EXPECT_EQ(screen.page(), Page::watch);
    EXPECT_EQ(screen.heading(), "watch a recording");
    EXPECT_EQ(selected_text(screen), "2027-01-04 10:42  two players here  3:2") << "newest first";
    EXPECT_EQ(screen.lines().size(), 4U) << "the path, two matches, back";
    EXPECT_EQ(feed(screen, {DOWN, CHOOSE}), Action::start);
    EXPECT_EQ(screen.play(), Play{klot::start::WatchRecording{"/r/old.rec"}});
}

TEST(StartScreen, ARecordingIsOpenedByItsTypedPath) {
    StartScreen screen(Choices{}, std::nullopt, watching_offer());
    // UP goes from the newest match to the path line above it, where typing is taken.
    feed(screen, {DOWN, DOWN, DOWN, CHOOSE, UP});
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::none) << "no path typed yet";
    EXPECT_NE(screen.message(), "");
    std::vector<Event> events = typing("m.rec");
    events.emplace_back(KeyPressed{"backspace"});
    events.emplace_back(Typed{U'x'});
    EXPECT_EQ(feed(screen, events), Action::none);
    EXPECT_EQ(selected_text(screen), "open the file: m.rex");
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::start);
    EXPECT_EQ(screen.play(), Play{klot::start::WatchRecording{"m.rex"}});
    feed(screen, {DOWN, DOWN, DOWN, CHOOSE});
    EXPECT_EQ(screen.page(), Page::main) << "back";
    EXPECT_EQ(selected_text(screen), "watch a recording");
}

// A host with count kept matches, labelled "match 0" (the newest) on.
Offer offer_of_kept(int count) {
    Offer offer;
    offer.watching = true;
    for (int i = 0; i < count; ++i) {
        offer.recordings.push_back({"/r/" + std::to_string(i) + ".rec"});
        offer.recording_labels.push_back("match " + std::to_string(i));
    }
    return offer;
}

// On the watch page of a host with count kept matches.
StartScreen on_watch_page(int count) {
    StartScreen screen(Choices{}, std::nullopt, offer_of_kept(count));
    feed(screen, {DOWN, DOWN, DOWN, CHOOSE});
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT; a
    // wrong page is reported and the screen is still handed back.
    EXPECT_EQ(screen.page(), Page::watch);
    return screen;
}

std::vector<std::string> texts_of(const StartScreen& screen) {
    std::vector<std::string> texts;
    for (const auto& line : screen.lines()) {
        texts.push_back(line.text);
    }
    return texts;
}

// The lines between the path to type and "back" never take more rows than the page has.
void expect_fits(const StartScreen& screen, const std::string& name) {
    // 19 is the path, at most 17 rows of matches and counts, and back.
    EXPECT_LE(screen.lines().size(), 19U) << name;
    EXPECT_LT(screen.row_of_line(static_cast<int>(screen.lines().size()) - 1),
              klot::start::MESSAGE_ROW)
        << name;
    EXPECT_TRUE(screen.lines()[static_cast<std::size_t>(screen.cursor())].item) << name;
}

TEST(StartScreen, TheListOfKeptMatchesScrollsThroughAllOfThem) {
    struct Case {
        int count;
        std::vector<std::string> first_shown; // the lines as the page opens, path and back aside
    };
    // The counts sit around the limit: 17 matches fill the 17 rows exactly, while with 18 one row
    // goes to the count, leaving 16 matches and 2 below. For 200 it is 16 shown and 184 below.
    const std::vector<Case> cases{
        {0, {}},
        {1, {"match 0"}},
        {17,
         {"match 0", "match 1", "match 2", "match 3", "match 4", "match 5", "match 6", "match 7",
          "match 8", "match 9", "match 10", "match 11", "match 12", "match 13", "match 14",
          "match 15", "match 16"}},
        {18,
         {"match 0", "match 1", "match 2", "match 3", "match 4", "match 5", "match 6", "match 7",
          "match 8", "match 9", "match 10", "match 11", "match 12", "match 13", "match 14",
          "match 15", "v 2 more below"}},
        {200,
         {"match 0", "match 1", "match 2", "match 3", "match 4", "match 5", "match 6", "match 7",
          "match 8", "match 9", "match 10", "match 11", "match 12", "match 13", "match 14",
          "match 15", "v 184 more below"}},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.count) + " kept";
        StartScreen screen = on_watch_page(c.count);
        std::vector<std::string> opened = texts_of(screen);
        ASSERT_GE(opened.size(), 2U) << name;
        EXPECT_EQ(opened.front(), "open the file: ") << name;
        EXPECT_EQ(opened.back(), "back") << name;
        EXPECT_EQ(std::vector<std::string>(opened.begin() + 1, opened.end() - 1), c.first_shown)
            << name;
        EXPECT_EQ(selected_text(screen), c.count == 0 ? "open the file: " : "match 0") << name;
        // Down past the last line: every match comes into sight in turn, then "back".
        std::vector<std::string> visited;
        // Starting on match 0, count DOWNs reach back and the others must leave the cursor there.
        // With no matches it starts on the path, and the first DOWN reaches back. A match seen
        // twice or skipped makes visited differ from the expected list.
        for (int i = 0; i < c.count + 3; ++i) {
            if (selected_text(screen) != "back" && selected_text(screen) != "open the file: ") {
                visited.push_back(selected_text(screen));
            }
            expect_fits(screen, name);
            feed(screen, {DOWN});
        }
        EXPECT_EQ(selected_text(screen), "back") << name;
        ASSERT_EQ(visited.size(), static_cast<std::size_t>(c.count)) << name;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(visited[static_cast<std::size_t>(i)], "match " + std::to_string(i)) << name;
        }
        if (c.count > 17) {
            // At the bottom the one count line is above: 16 matches are shown, so 18 kept leaves 2
            // above, and the path, the count, the matches and back make 19 lines.
            EXPECT_EQ(texts_of(screen)[1], "^ " + std::to_string(c.count - 16) + " more above")
                << name;
            EXPECT_EQ(texts_of(screen).size(), 19U) << name;
        }
        // Up past the first: the newest again, then the path.
        feed(screen, std::vector<Event>(static_cast<std::size_t>(c.count) + 3, UP));
        EXPECT_EQ(selected_text(screen), "open the file: ") << name;
        EXPECT_EQ(texts_of(screen), opened) << name << ": back where it began";
        // Enter on the oldest, reached from "back", watches it.
        feed(screen, std::vector<Event>(static_cast<std::size_t>(c.count) + 1, DOWN));
        // From the path, count DOWNs reach the oldest and one more reaches back; UP then returns
        // to the oldest, number count - 1.
        feed(screen, {UP});
        if (c.count > 0) {
            EXPECT_EQ(feed(screen, {CHOOSE}), Action::start) << name;
            EXPECT_EQ(
                screen.play(),
                (Play{klot::start::WatchRecording{"/r/" + std::to_string(c.count - 1) + ".rec"}}))
                << name;
        }
    }
}

TEST(StartScreen, PageUpAndPageDownMoveAScreenOfKeptMatches) {
    StartScreen screen = on_watch_page(200);
    const auto page = [&](std::string_view key, int times) {
        for (int i = 0; i < times; ++i) {
            feed(screen, {KeyPressed{std::string{key}}});
        }
        return selected_text(screen);
    };
    // A page moves the cursor by 15 matches. The first one stays within the 16 in sight, so the
    // list does not scroll; the second goes to 30 and shows 16 to 30 between the two count lines,
    // with 16 hidden above.
    EXPECT_EQ(page("pagedown", 1), "match 15") << "the last in sight";
    EXPECT_EQ(texts_of(screen)[1], "match 0");
    EXPECT_EQ(page("pagedown", 1), "match 30");
    EXPECT_EQ(texts_of(screen)[1], "^ 16 more above");
    EXPECT_EQ(page("pageup", 1), "match 15");
    // 20 pages would go far past 199, so the move is cut at the last match instead of going on to
    // back, and the last 16 are shown.
    EXPECT_EQ(page("pagedown", 20), "match 199") << "it stops on the oldest";
    EXPECT_EQ(texts_of(screen)[1], "^ 184 more above");
    EXPECT_EQ(page("pageup", 20), "match 0") << "and on the newest";
    EXPECT_EQ(texts_of(screen)[1], "match 0");
    // UP puts the cursor on the path, which counts as one step above match 0; 15 steps down from
    // there end on 14.
    feed(screen, {UP});
    EXPECT_EQ(page("pagedown", 1), "match 14") << "from the path, a screen down";
    StartScreen few = on_watch_page(3);
    // With fewer matches than a page the cursor stops at the last of them; with none it stays on
    // the path.
    feed(few, {KeyPressed{"pagedown"}});
    EXPECT_EQ(selected_text(few), "match 2");
    StartScreen none = on_watch_page(0);
    feed(none, {KeyPressed{"pagedown"}});
    EXPECT_EQ(selected_text(none), "open the file: ");
}

TEST(StartScreen, ALineOfMoreClickedScrollsAScreen) {
    StartScreen screen = on_watch_page(40);
    const auto click_line = [&](int line) {
        // The top pixel of the line's text row: rows are 16 pixels high and counted from 1, so row
        // 1 begins at y 0.
        return feed(screen, {Pointer{300, (screen.row_of_line(line) - 1) * 16, true}});
    };
    const int below = static_cast<int>(screen.lines().size()) - 2;
    ASSERT_EQ(texts_of(screen)[static_cast<std::size_t>(below)], "v 24 more below");
    EXPECT_EQ(click_line(below), Action::none);
    EXPECT_EQ(selected_text(screen), "match 30") << "the next screen, all of it new";
    EXPECT_EQ(texts_of(screen)[1], "^ 16 more above");
    EXPECT_EQ(texts_of(screen)[2], "match 16");
    // This click goes the other way: matches 1 to 15 are brought into sight, ending just before
    // the old first match 16, and the cursor lands on the topmost.
    EXPECT_EQ(click_line(1), Action::none);
    EXPECT_EQ(selected_text(screen), "match 1");
    EXPECT_EQ(texts_of(screen)[1], "^ 1 more above");
    EXPECT_EQ(screen.page(), Page::watch);
}

TEST(StartScreen, ARecordingThatCannotBeWatchedIsRefusedOnTheListWithItsReason) {
    struct Case {
        std::string name;
        std::string reason;
        std::string shown;
    };
    // 98 characters, more than the 80 of a message: three dots and the last 77 make exactly 80,
    // which keeps the file's name and what is wrong with it.
    const std::string long_reason = "/home/" + std::string(70, 'p') + "/k.rec:1: bad line 'x'";
    // A reason loses its klot: prefix and whatever follows its first line, and its raw control
    // characters are written out as \x1b and \x07.
    const std::vector<Case> cases{
        {"plain", "klot: '/r/3.rec' holds no frame of play to watch",
         "'/r/3.rec' holds no frame of play to watch"},
        {"first line only", "klot: /r/3.rec:1: unknown directive 'x'\nklot --help tells more",
         "/r/3.rec:1: unknown directive 'x'"},
        {"escaped", "klot: cannot read '\x1b[2J': gone\x07", "cannot read '\\x1b[2J': gone\\x07"},
        {"its end when too long", "klot: " + long_reason,
         "..." + long_reason.substr(long_reason.size() - 77)},
    };
    for (const Case& c : cases) {
        StartScreen screen = on_watch_page(40);
        // Match 20 is past the first screen, so a list that jumped back to its top on refusal
        // would differ from before.
        feed(screen, std::vector<Event>(20, DOWN));
        const std::vector<std::string> before = texts_of(screen);
        const int cursor = screen.cursor();
        ASSERT_EQ(feed(screen, {CHOOSE}), Action::start) << c.name;
        screen.refuse_watching(c.reason);
        EXPECT_EQ(screen.message(), c.shown) << c.name;
        EXPECT_LE(screen.message().size(), 80U) << c.name;
        EXPECT_EQ(screen.page(), Page::watch) << c.name;
        EXPECT_EQ(texts_of(screen), before) << c.name << ": the list stays as it was";
        EXPECT_EQ(screen.cursor(), cursor) << c.name;
        feed(screen, {DOWN});
        EXPECT_EQ(screen.message(), "") << c.name << ": until the cursor moves";
    }
    StartScreen typed = on_watch_page(0);
    feed(typed, typing("m.rec"));
    ASSERT_EQ(feed(typed, {CHOOSE}), Action::start);
    typed.refuse_watching("klot: cannot read script 'm.rec': No such file or directory");
    EXPECT_EQ(selected_text(typed), "open the file: m.rec") << "the typed path stays, to mend";
}

TEST(StartScreen, TheRecordingChosenIsOpenedBeforeTheScreenLetsGoOfIt) {
    std::vector<std::string> asked;
    // Builds an opener that notes the path it was asked for and answers with reason; an empty
    // reason means the recording opened. reason is copied into the inner lambda because that
    // outlives this call, while asked is shared by reference.
    const auto open_with = [&asked](std::string reason) {
        return [&asked, reason](const std::string& path) {
            asked.push_back(path);
            return reason;
        };
    };
    StartScreen refused = on_watch_page(3);
    ASSERT_EQ(feed(refused, {DOWN, CHOOSE}), Action::start);
    EXPECT_FALSE(refused.open_chosen(open_with("klot: 'x' holds no frame of play to watch")));
    EXPECT_EQ(refused.message(), "'x' holds no frame of play to watch");
    EXPECT_EQ(refused.page(), Page::watch);
    // An empty opener accepts the choice without asking, so asked gains nothing here.
    EXPECT_TRUE(refused.open_chosen({})) << "nothing to open it with: the host opens it later";
    StartScreen opened = on_watch_page(3);
    ASSERT_EQ(feed(opened, {CHOOSE}), Action::start);
    EXPECT_TRUE(opened.open_chosen(open_with("")));
    EXPECT_EQ(opened.message(), "");
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_NE(asked[0], asked[1]) << "each the recording chosen";
    StartScreen playing{Choices{}};
    ASSERT_EQ(feed(playing, {CHOOSE}), Action::start);
    // This opener would refuse if it were called, so true shows that it is not called for a match.
    EXPECT_TRUE(playing.open_chosen(open_with("never asked")));
    EXPECT_EQ(asked.size(), 2U) << "a match is no recording to open";
}

TEST(StartScreen, AHostsOfferGreysWhatItCannotStartAndLeavesOutWhatItHasNoUseFor) {
    const Offer offer{{{Entry::online, "needs a server"}}, {Entry::controls, Entry::quit}};
    StartScreen screen{Choices{}, Play{TwoPlayers{}}, offer};
    std::vector<std::string> texts;
    for (const auto& line : screen.lines()) {
        texts.push_back(line.text);
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"play again", "two players here", "against the computer",
                                        "online", "watch a recording", "help"}));
    EXPECT_FALSE(screen.lines()[3].enabled);
    EXPECT_FALSE(screen.lines()[4].enabled) << "what the host does not name keeps its own reason";
    feed(screen, {DOWN, DOWN, DOWN});
    EXPECT_EQ(screen.message(), "needs a server");
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::none);
    EXPECT_EQ(screen.page(), Page::main);
    EXPECT_EQ(screen.choices().entry, Entry::two_players) << "a greyed entry is not remembered";
    // Far more DOWNs than there are lines, so the cursor ends on the last one, which is help now
    // that quit is left out.
    feed(screen, std::vector<Event>(20, DOWN));
    EXPECT_EQ(selected_text(screen), "help");
    EXPECT_EQ(feed(screen, {BACK}), Action::none) << "no way out: Escape stays on the first page";
    EXPECT_EQ(feed(screen, {Pointer{300, (screen.row_of_line(0) - 1) * 16, true}}), Action::start);
    EXPECT_EQ(screen.play(), Play{TwoPlayers{}});
}

TEST(StartScreen, TheCursorStopsAtTheEnds) {
    StartScreen screen{Choices{}};
    feed(screen, {UP, UP});
    EXPECT_EQ(selected_text(screen), "two players here");
    feed(screen, std::vector<Event>(20, DOWN));
    EXPECT_EQ(selected_text(screen), "quit");
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::quit);
}

TEST(StartScreen, TheMouseSelectsWhatItIsOverAndAClickChoosesIt) {
    StartScreen screen{Choices{}};
    const int row = screen.row_of_line(2);
    EXPECT_EQ(feed(screen, {Pointer{300, (row - 1) * 16 + 5, false}}), Action::none);
    EXPECT_EQ(selected_text(screen), "online");
    EXPECT_EQ(feed(screen, {Pointer{10, (row - 1) * 16 - 1, true}}), Action::none)
        << "between two items";
    EXPECT_EQ(screen.page(), Page::main);
    EXPECT_EQ(feed(screen, {Pointer{300, (screen.row_of_line(0) - 1) * 16, true}}), Action::start);
    EXPECT_EQ(screen.play(), Play{TwoPlayers{}});
}

// To the controls page and onto the line of one paddle key (1 to 4).
StartScreen on_control_line(int line) {
    StartScreen screen{Choices{}};
    feed(screen, {DOWN, DOWN, DOWN, DOWN, CHOOSE});
    EXPECT_EQ(screen.page(), Page::controls);
    feed(screen, std::vector<Event>(static_cast<std::size_t>(line), DOWN));
    return screen;
}

TEST(StartScreen, LeavingTheHelpGoesBackWhereItWasOpened) {
    StartScreen screen = on_control_line(2);
    feed(screen, {KeyPressed{"f1"}});
    ASSERT_EQ(screen.page(), Page::help);
    feed(screen, {BACK});
    EXPECT_EQ(screen.page(), Page::controls);
    EXPECT_EQ(selected_text(screen), "left down: z");
    // Opened by F1 from the help entry and left by its back line, the help leads to the same
    // entry.
    feed(screen, {BACK, DOWN, KeyPressed{"f1"}, CHOOSE});
    EXPECT_EQ(screen.page(), Page::main);
    EXPECT_EQ(selected_text(screen), "help");
}

TEST(StartScreen, AKeyIsChosenByPressingIt) {
    StartScreen screen = on_control_line(1);
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::none);
    EXPECT_TRUE(screen.choosing_key());
    // The press comes as a typed character and then as a key. The action returned is the key's;
    // the character before it must not end the choice.
    EXPECT_EQ(feed(screen, {Typed{U'w'}, KeyPressed{"w"}}), Action::save);
    EXPECT_FALSE(screen.choosing_key());
    EXPECT_EQ(screen.choices().keys.keys[0].name, "w");
    EXPECT_TRUE(screen.choices().keys.chosen);
    EXPECT_EQ(selected_text(screen), "left up: w");
}

struct RefusedCase {
    int line;
    std::string key;
    std::string reason_part;
};

TEST(StartScreen, ReservedKeysAndOneKeyForTwoActionsAreRefusedWithTheReason) {
    const std::vector<RefusedCase> cases{
        {1, "f12", "screenshot"},    {1, "+", "speeds"},  {3, "pause", "holds"},
        {2, "f1", "help"},           {2, "a", "left up"}, {4, "up", "right up"},
        {1, "nosuchkey", "another"},
    };
    for (const RefusedCase& c : cases) {
        StartScreen screen = on_control_line(c.line);
        // Taken before the key is tried, to show that neither the refusal nor Escape changes a
        // choice.
        const Choices before = screen.choices();
        EXPECT_EQ(feed(screen, {CHOOSE, KeyPressed{c.key}}), Action::none) << c.key;
        EXPECT_NE(screen.message().find(c.reason_part), std::string::npos)
            << c.key << ": " << screen.message();
        EXPECT_TRUE(screen.choosing_key()) << c.key << ": still waiting for a key";
        EXPECT_EQ(screen.choices(), before) << c.key;
        EXPECT_EQ(feed(screen, {KeyPressed{"escape"}}), Action::none);
        EXPECT_FALSE(screen.choosing_key()) << "Escape keeps the key it has";
        EXPECT_EQ(screen.choices(), before) << c.key;
    }
}

TEST(StartScreen, TheReadingOfKeysAndThePadsSidesToggle) {
    StartScreen screen = on_control_line(0);
    // Each toggle gives save at once, without waiting for the page to be left; leaving by back
    // then gives none.
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::save);
    EXPECT_EQ(screen.choices().keys.reading, klot::session::KeyReading::by_position);
    feed(screen, {DOWN, DOWN, DOWN, DOWN, DOWN});
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::save);
    EXPECT_TRUE(screen.choices().pads_swapped);
    EXPECT_EQ(feed(screen, {DOWN, CHOOSE}), Action::none);
    EXPECT_EQ(screen.page(), Page::main);
    EXPECT_EQ(selected_text(screen), "controls");
}

// The first cells of the README's table of keys, without code marks and asides.
std::vector<std::string> readme_keys() {
    std::ifstream readme{KLOT_README};
    std::string line;
    // Runs on to the table's header, or to the end of the text when there is none; the list then
    // stays empty and the caller's count check fails.
    while (std::getline(readme, line) && line != "| key | does |") {
    }
    std::getline(readme, line);
    std::vector<std::string> keys;
    while (std::getline(readme, line) && line.starts_with("| ")) {
        // The cell runs from after the opening bar to the next one: in | Pause | the space before
        // the second bar is at 7, so 5 characters from 2 are taken. An aside starting with a round
        // bracket is cut off below; without one the whole cell stays.
        std::string cell = line.substr(2, line.find(" |", 2) - 2);
        std::erase(cell, '`');
        keys.push_back(cell.substr(0, cell.find(" (")));
    }
    return keys;
}

TEST(StartScreen, HelpHasEveryKeyOfTheReadme) {
    // The README's keys and the words the help gives them in its narrower column.
    const std::vector<std::pair<std::string, std::string>> shown_as{
        {"a / z", "a / z"},
        {"Up / Down", "Up / Down"},
        {"+ / -", "+ / -"},
        {"Escape", "Escape"},
        {"any key", "any key"},
        {"Pause", "Pause"},
        {"Alt+Enter", "Alt+Enter"},
        {"Print Screen or F12", "Print Screen or F12"},
        {"F1", "F1"},
        {"gamepad D-pad or left stick up / down", "pad D-pad or stick"},
        {"gamepad south button", "pad south button"},
        {"gamepad Start or Back, held one second", "pad Start or Back"},
    };
    const std::vector<std::string> readme = readme_keys();
    // Must hold before the loop, which uses one index for both lists; it also fails when the
    // README gains a key that is not paired here.
    ASSERT_EQ(readme.size(), shown_as.size());
    for (std::size_t i = 0; i < readme.size(); ++i) {
        EXPECT_EQ(readme[i], shown_as[i].first);
        bool found = false;
        for (const klot::start::HelpLine& line : klot::start::help_lines()) {
            found = found || line.keys == shown_as[i].second;
            // The description starts HELP_DOES_COLUMN - 1 cells in, so a shorter key text leaves
            // at least one blank between the two.
            EXPECT_LT(line.keys.size(), klot::start::HELP_DOES_COLUMN - 1) << line.keys;
        }
        EXPECT_TRUE(found) << shown_as[i].second;
    }
    StartScreen screen{Choices{}};
    feed(screen, {DOWN, DOWN, DOWN, DOWN, DOWN, CHOOSE});
    ASSERT_EQ(screen.page(), Page::help);
    EXPECT_EQ(screen.lines().size(), klot::start::help_lines().size() + 1);
    EXPECT_EQ(feed(screen, {CHOOSE}), Action::none);
    EXPECT_EQ(screen.page(), Page::main);
}

} // namespace
