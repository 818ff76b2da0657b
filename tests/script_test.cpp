/*
 * Tests the script parser in both directions, from text to events and from events back to text.
 * parse_script answers with a Script or with a ScriptError that holds a line number and a message.
 * One helper here unwraps the script and reports an unexpected error, and the other turns a
 * refusal into a single line of text. The events come out of a Script through events_of, and
 * format_line writes them as lines again, which has to give the text they were read from.
 */
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "session/script.h"

namespace klot::session {
using namespace klot::platform;
namespace {

constexpr std::string_view FILE_NAME = "play.txt";

// A text that is refused fails the test but still gives an empty script. Callers that index events
// therefore assert the count first.
Script parse_good(std::string_view text) {
    auto parsed = parse_script(std::string{text}, FILE_NAME);
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->message;
        return {};
    }
    return std::get<Script>(std::move(parsed));
}

// The line the program prints for a refused script.
std::string refusal(std::string_view text) {
    auto parsed = parse_script(std::string{text}, FILE_NAME);
    const auto* error = std::get_if<ScriptError>(&parsed);
    if (error == nullptr) {
        // A refusal always begins with the file name, so this word cannot be mistaken for one.
        return "accepted";
    }
    return std::string{FILE_NAME} + ":" + std::to_string(error->line) + ": " + error->message;
}

TEST(Script, GoodLinesGiveTheirEvents) {
    struct Case {
        std::string_view line;
        std::uint64_t frame;
        EventKind kind;
        std::optional<Key> entry;
        std::string_view path;
    };
    // Blanks and tabs may surround and separate the words. A path loses the blanks around it but
    // keeps those inside. Counts are decimal even with leading zeros, so 007 is 7, and may reach
    // the largest 64-bit value. The shift key is known by name but gives no entry.
    const Case cases[] = {
        {"0 key a", 0, EventKind::key, Key{97, 30}, ""},
        {"12 ahead up", 12, EventKind::ahead, Key{224, 72}, ""},
        {"3 key shift", 3, EventKind::key, std::nullopt, ""},
        {"4 key code 253 0", 4, EventKind::key, Key{253, 0}, ""},
        {"\t 5\tkey  \t code  0\t 0 ", 5, EventKind::key, Key{0, 0}, ""},
        {"6 key #", 6, EventKind::key, Key{35, 4}, ""},
        {"7 shot out/title.png", 7, EventKind::shot, std::nullopt, "out/title.png"},
        {"8 state  with space.json  ", 8, EventKind::state, std::nullopt, "with space.json"},
        {"9 end", 9, EventKind::end, std::nullopt, ""},
        {"18446744073709551615 end", UINT64_MAX, EventKind::end, std::nullopt, ""},
        {"007 key z", 7, EventKind::key, Key{122, 44}, ""},
    };
    for (const Case& c : cases) {
        Script script = parse_good(c.line);
        ASSERT_EQ(script.events, 1u) << c.line;
        const Event event = events_of(script)[0];
        EXPECT_EQ(event.frame, c.frame) << c.line;
        EXPECT_EQ(event.kind, c.kind) << c.line;
        EXPECT_EQ(event.path, c.path) << c.line;
        EXPECT_EQ(event.line, 1) << c.line;
        // Only these two kinds carry a key press, so the entry is not compared for the others.
        if (c.kind == EventKind::key || c.kind == EventKind::ahead) {
            EXPECT_EQ(event.press.entry, c.entry) << c.line;
        }
    }
}

TEST(Script, CommentsBlankLinesAndDosLineEndsAreSkipped) {
    Script script = parse_good("# a recording\r\n\r\n   \n\t# indented comment\n"
                               "clock 23:59:59.99\r\n2 key a\r\n\n5 end");
    EXPECT_EQ(script.file_name, FILE_NAME);
    ASSERT_EQ(script.events, 3u);
    EXPECT_EQ(events_of(script)[0].kind, EventKind::clock);
    EXPECT_EQ(events_of(script)[0].clock.hours, 23);
    EXPECT_EQ(events_of(script)[0].clock.hundredths, 99);
    EXPECT_EQ(events_of(script)[0].line, 5);
    EXPECT_EQ(events_of(script)[1].line, 6);
    EXPECT_EQ(events_of(script)[2].line, 8);
    EXPECT_EQ(events_of(script)[2].kind, EventKind::end);
}

TEST(Script, AClockLineTakesThePollCountOfTheLineBefore) {
    // A clock line has no count of its own. The first has no line before it and gets 0, and the
    // second gets 4 from the key line above it.
    Script script = parse_good("clock 01:00:00.00\n4 key a\nclock 02:00:00.00\n9 key b\n");
    ASSERT_EQ(script.events, 4u);
    EXPECT_EQ(events_of(script)[0].frame, 0u);
    EXPECT_EQ(events_of(script)[2].frame, 4u);
    EXPECT_EQ(events_of(script)[2].clock.hours, 2);
}

TEST(Script, BadLinesAreNamedWithTheirLineAndFault) {
    // The path alone is as long as a whole line may be, so the 7 bytes of "1 shot " push the line
    // over the limit.
    const std::string long_path(MAX_SCRIPT_LINE, 'p');
    struct Case {
        std::string text;
        std::string_view expected;
    };
    // A count one above the largest 64-bit value is refused, not wrapped to 0. A clock line does
    // not reset the order, so a 4 after it is still compared with the earlier 5. Control bytes are
    // refused as bytes, while bytes from 0x80 up get through to the key name and are refused
    // there. The text with the NUL is built with its length of 15, as a plain literal would end at
    // that byte.
    const Case cases[] = {
        {"jump 3", "play.txt:1: unknown directive 'jump'"},
        {"3 jump", "play.txt:1: unknown directive 'jump'"},
        {"key a", "play.txt:1: missing frame count before 'key'"},
        {"# c\nend", "play.txt:2: missing frame count before 'end'"},
        {"-1 key a", "play.txt:1: bad frame count '-1'"},
        {"+1 key a", "play.txt:1: bad frame count '+1'"},
        {"1x key a", "play.txt:1: bad frame count '1x'"},
        {"18446744073709551616 end", "play.txt:1: bad frame count '18446744073709551616'"},
        {"7", "play.txt:1: missing directive after the frame count"},
        {"5 key a\n\n3 key b", "play.txt:3: frame count 3 is smaller than the previous one, 5"},
        {"5 key a\nclock 12:00:00.00\n4 end",
         "play.txt:3: frame count 4 is smaller than the previous one, 5"},
        {"1 key", "play.txt:1: missing key name"},
        {"1 key spacebar", "play.txt:1: unknown key name 'spacebar'"},
        {"1 ahead Escape", "play.txt:1: unknown key name 'Escape'"},
        {"1 key code 1", "play.txt:1: bad key code 'code 1' (expected code C S, each 0 to 255)"},
        {"1 key code 256 0",
         "play.txt:1: bad key code 'code 256 0' (expected code C S, each 0 to 255)"},
        {"1 key a b", "play.txt:1: trailing junk 'b'"},
        {"1 key code 1 2 3", "play.txt:1: trailing junk '3'"},
        {"1 end now",
         "play.txt:1: unknown end 'now' (expected script, game, window, signal, frames or input)"},
        {"1 end game now", "play.txt:1: trailing junk 'now'"},
        {"clock", "play.txt:1: missing clock time"},
        {"clock 24:00:00.00", "play.txt:1: bad clock '24:00:00.00' (expected HH:MM:SS.CC)"},
        {"clock 12:00:00", "play.txt:1: bad clock '12:00:00' (expected HH:MM:SS.CC)"},
        {"clock 12:00:00.00 x", "play.txt:1: trailing junk 'x'"},
        {"3 clock 12:00:00.00", "play.txt:1: a clock line takes no frame count"},
        {"1 shot", "play.txt:1: missing path"},
        {"1 state   ", "play.txt:1: missing path"},
        {"1 shot " + long_path, "play.txt:1: line longer than 4096 bytes"},
        {std::string("1 key a\n2 key \0", 15), "play.txt:2: NUL byte"},
        {"1 shot a\x01.png", "play.txt:1: invalid byte \\x01"},
        {"1 shot a\rb.png", "play.txt:1: invalid byte \\x0d"},
        {"1 key \x7f", "play.txt:1: invalid byte \\x7f"},
        {"1 key \xc3\xa9", "play.txt:1: unknown key name '\\xc3\\xa9'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.text), c.expected) << c.text;
    }
}

TEST(Script, TheLongestLineAllowedIsRead) {
    // "1 shot " takes 7 bytes, so this line is exactly as long as allowed. The limit itself is
    // still accepted.
    const std::string line = "1 shot " + std::string(MAX_SCRIPT_LINE - 7, 'p');
    ASSERT_EQ(line.size(), MAX_SCRIPT_LINE);
    EXPECT_EQ(events_of(parse_good(line)).at(0).path.size(), MAX_SCRIPT_LINE - 7);
}

TEST(Script, EqualPollCountsFollowEachOther) {
    // Only a smaller count is refused. Several events may share one, and their order in the text
    // is kept.
    Script script = parse_good("0 ahead a\n0 ahead b\n0 key c\n0 shot x.png\n1 end\n");
    EXPECT_EQ(script.events, 5u);
}

TEST(Script, FormattedLinesReadBackAsTheSameEvents) {
    // Each line is already in the form that format_line writes, which is why plain text can be
    // compared. A key with a name comes back by name, and the one given as "code 0 0" stays a
    // code.
    const std::string text = "clock 00:00:00.00\n"
                             "0 key a\n"
                             "0 ahead code 0 0\n"
                             "3 key shift\n"
                             "3 ahead kp8\n"
                             "40 key up\n"
                             "41 shot shots/a b.png\n"
                             "41 state s.json\n"
                             "clock 09:05:07.03\n"
                             "99 end\n";
    Script script = parse_good(text);
    std::string formatted;
    for (const Event& event : events_of(script)) {
        formatted += format_line(event) + "\n";
    }
    EXPECT_EQ(formatted, text);
}

TEST(Script, AnEventReadsBackThroughItsLine) {
    Event typed;
    typed.frame = 17;
    typed.kind = EventKind::ahead;
    typed.press = KeyPress{Key{0, 72}};
    // read_back writes the event as a line and parses that line again, so a press has to survive
    // both steps.
    const Event back = read_back(typed);
    EXPECT_EQ(back.frame, 17U);
    EXPECT_EQ(back.kind, EventKind::ahead);
    EXPECT_EQ(back.press, typed.press);
}

TEST(ScriptDeathTest, ALineWeWroteThatDoesNotReadBackIsAFault) {
    // The reason is used as a regular expression on the child's error output. The backslash of
    // \x01 therefore has to be escaped once for the pattern and once more for the string literal.
    struct Case {
        std::string path;
        std::string reason;
    };
    // Paths no recording can hold: a line end splits the line, a bad byte is refused.
    const std::vector<Case> cases{
        {"a\nb.png", "unknown directive 'b.png'"},
        {"a\n6 end", "2 events instead of one"},
        {"a\n# b.png", "it reads as '5 shot a'"},
        {"a\x01"
         "b.png",
         "invalid byte \\\\x01"},
    };
    // In the first path the line feed leaves "b.png" as a line of its own, which is no directive.
    // In the second both halves are good lines, so two events come back. In the third the rest
    // becomes a comment, and a single event returns with its path cut to "a". That one is caught
    // only by comparing it with the line written.
    for (const Case& c : cases) {
        Event shot;
        shot.frame = 5;
        shot.kind = EventKind::shot;
        shot.path = c.path;
        // The ".*" after the a stands for the rest of each path, so one pattern serves all the
        // cases.
        EXPECT_DEATH(read_back(shot), "klot: fault: the recorded line '5 shot a.*' does not "
                                      "read back: .*" +
                                          c.reason);
    }
}

TEST(Script, ClockTextsAreExactlyTwoDigitsEach) {
    std::optional<TimeOfDay> noon = parse_clock("12:00:00.50");
    ASSERT_TRUE(noon.has_value());
    EXPECT_EQ(noon->hours, 12);
    EXPECT_EQ(noon->minutes, 0);
    EXPECT_EQ(noon->seconds, 0);
    EXPECT_EQ(noon->hundredths, 50);
    EXPECT_EQ(format_clock(*noon), "12:00:00.50");
    EXPECT_EQ(format_clock({23, 59, 59, 99}), "23:59:59.99");
    EXPECT_EQ(format_clock({0, 1, 2, 3}), "00:01:02.03");
    // The form is fixed at eleven characters, so a missing or extra digit, a sign or a leading
    // space is refused, and so are other separators. Minutes and seconds stop at 59.
    for (std::string_view bad :
         {"", "1:00:00.00", "12:60:00.00", "12:00:60.00", "12:00:00.5", "12:00:00.500",
          "12-00-00.00", "12:00:00,00", "ab:cd:ef.gh", " 12:00:00.00", "+1:00:00.00"}) {
        EXPECT_FALSE(parse_clock(bad).has_value()) << bad;
    }
}

// Whatever bytes come, the parser answers with a script or an error and never crashes.
TEST(Script, ScrambledScriptsAreAnsweredNotCrashedOn) {
    // Starting from a good script keeps many of the changed texts close to valid, so the damage
    // reaches deeper than the first word.
    const std::string seed =
        "clock 12:00:00.50\n0 key a\n3 ahead code 224 72\n5 shot x.png\n9 end\n";
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string text = seed;
        // Between one and six changes are made to each text.
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i) {
            // The position may be one past the last byte. Inserting there appends, while the other
            // two changes have no byte to work on and do nothing.
            const std::size_t at = random() % (text.size() + 1);
            const char byte = static_cast<char>(random() % 256);
            switch (random() % 3) {
            case 0:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte);
                break;
            case 1:
                if (at < text.size()) {
                    text[at] = byte;
                }
                break;
            default:
                if (at < text.size()) {
                    text.erase(at, 1);
                }
                break;
            }
        }
        auto parsed = parse_script(std::string{text}, FILE_NAME);
        if (const auto* script = std::get_if<Script>(&parsed)) {
            const std::vector<Event> events = events_of(*script);
            for (std::size_t i = 1; i < events.size(); ++i) {
                // A changed text may still be accepted, but then its counts must not go down.
                ASSERT_GE(events[i].frame, events[i - 1].frame) << text;
            }
        } else {
            // Lines are numbered from 1, so a 0 would mean an error without a place.
            ASSERT_GE(std::get<ScriptError>(parsed).line, 1) << text;
        }
    }
}

TEST(Script, RecordingLinesReadBackAsTheSameEvents) {
    // The first line sets the version and is no event, so nine lines give eight events. Input
    // bytes are written as two hex digits, so 61 is 0x61.
    const std::string text = "klot-recording 2\n"
                             "clock 00:00:00.00\n"
                             "0 input 61\n"
                             "0 input ff\n"
                             "1 check ball_x=318 key_text=1b screen=00000000000000ff\n"
                             "2 end\n"
                             "3 end game\n"
                             "4 end window\n"
                             "5 end input\n";
    Script script = parse_good(text);
    EXPECT_EQ(script.version, 2);
    ASSERT_EQ(script.events, 8u);
    EXPECT_EQ(events_of(script)[1].byte, 0x61);
    EXPECT_EQ(events_of(script)[2].byte, 0xff);
    // Stops here when there is no check, as the next lines go through the pointer.
    ASSERT_NE(events_of(script)[3].check, nullptr);
    EXPECT_EQ(events_of(script)[3].check->frame, 1u);
    EXPECT_EQ(events_of(script)[3].check->screen, 0xffu);
    // An end without a word means the script ended, and it is written back without one.
    EXPECT_EQ(events_of(script)[4].how, EndHow::script);
    EXPECT_EQ(events_of(script)[7].how, EndHow::input);
    // The header is not among the events, so it has to be put in front for the texts to match.
    std::string formatted = recording_header_line() + "\n";
    for (const Event& event : events_of(script)) {
        formatted += format_line(event) + "\n";
    }
    EXPECT_EQ(formatted, text);
}

TEST(Script, TheFirstLineNamesTheVersion) {
    struct Case {
        std::string text;
        std::string result; // "accepted" or the refusal
        int version;
    };
    // Without the header line the version is 1, and a comment that mentions a recording does not
    // count as one. A single byte order mark is skipped before the first line is looked at, so the
    // header may follow it. A second mark is ordinary text and becomes part of the first word.
    const Case cases[] = {
        {"0 key a\n", "accepted", 1},
        {"# klot session recording\n0 key a\n", "accepted", 1},
        {"klot-recording 1\n0 key a\n", "accepted", 1},
        {"klot-recording 2\n0 key a\n", "accepted", 2},
        {"\xef\xbb\xbfklot-recording 2\n0 key a\n", "accepted", 2},
        {"\xef\xbb\xbf"
         "0 key a",
         "accepted", 1},
        {"klot-recording 3\n",
         "play.txt:1: recording format version 3 is newer than this klot reads (version 2); a "
         "later klot plays it",
         0},
        {"klot-recording 0\n",
         "play.txt:1: bad recording version '0' (expected a whole number from 1)", 0},
        {"klot-recording two\n",
         "play.txt:1: bad recording version 'two' (expected a whole number from 1)", 0},
        {"klot-recording 2 x\n", "play.txt:1: trailing junk 'x'", 0},
        {"0 key a\nklot-recording 2\n",
         "play.txt:2: the klot-recording line must be the file's first", 0},
        {"\xef\xbb\xbf\xef\xbb\xbf"
         "0 key a",
         "play.txt:1: unknown directive '\\xef\\xbb\\xbf0'", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.text), c.result) << c.text;
        if (c.result == "accepted") {
            // Refused texts have no version, so the 0 in their cases is never compared.
            EXPECT_EQ(parse_good(c.text).version, c.version) << c.text;
        }
    }
}

TEST(Script, ARecordingCutInALineLeavesThatLineOut) {
    // The text has the header and its last line has no line end, so that line is taken as cut off.
    // It is left out and its number is kept, where parsing it would have refused the whole
    // recording.
    Script cut = parse_good("klot-recording 2\n0 key a\n5 check ball_x=3 scr");
    EXPECT_EQ(cut.events, 1u);
    EXPECT_EQ(cut.cut_line, 3);
    Script whole = parse_good("klot-recording 2\n0 key a\n");
    EXPECT_EQ(whole.cut_line, 0);
    // A script written by hand may end without a line end.
    Script hand = parse_good("0 key a\n5 key b");
    // Without the header the unfinished last line counts like the others, so both keys are there
    // and nothing is reported as cut.
    EXPECT_EQ(hand.events, 2u);
    EXPECT_EQ(hand.cut_line, 0);
}

TEST(Script, BadRecordingLinesSayWhy) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // An input byte needs exactly two hex digits, and a missing one is reported as an empty text.
    // A check must have its screen hash, even when it names other values.
    const Case cases[] = {
        {"1 input 6", "play.txt:1: bad input byte '6' (expected two hex digits)"},
        {"1 input 611", "play.txt:1: bad input byte '611' (expected two hex digits)"},
        {"1 input zz", "play.txt:1: bad input byte 'zz' (expected two hex digits)"},
        {"1 input", "play.txt:1: bad input byte '' (expected two hex digits)"},
        {"1 input 61 62", "play.txt:1: trailing junk '62'"},
        {"1 check", "play.txt:1: bad check: missing screen hash"},
        {"1 check ball_x=1", "play.txt:1: bad check: missing screen hash"},
        {"1 end sometime", "play.txt:1: unknown end 'sometime' (expected script, game, window, "
                           "signal, frames or input)"},
        {"1 shot \x1b[2J", "play.txt:1: invalid byte \\x1b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.text), c.expected) << c.text;
    }
}

TEST(Quoted, ShowsBytesThatAreNotPrintableAsHex) {
    EXPECT_EQ(quoted("plain text"), "'plain text'");
    // The tab and the two bytes of the accented letter are shown in hex as well. Text is handled
    // byte by byte, and only printable ASCII passes unchanged.
    EXPECT_EQ(quoted("\x1b[2J\t\xc3\xa9\x7f"), "'\\x1b[2J\\x09\\xc3\\xa9\\x7f'");
}

TEST(Escaped, CutsALongTextAfterItsFirstBytes) {
    // A text of exactly the limit is not cut and gets no dots.
    EXPECT_EQ(escaped("short", 5), "short");
    EXPECT_EQ(escaped("longer", 5), "longe...");
    // The limit counts bytes of the input, not characters of the result: the escape byte is one of
    // the three kept bytes, although it takes four characters to show.
    EXPECT_EQ(escaped("\x1b]0;x\x07", 3), "\\x1b]0...");
}

} // namespace
} // namespace klot::session
