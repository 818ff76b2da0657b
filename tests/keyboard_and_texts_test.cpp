/*
 * Checks how queued keys or redirected input bytes become the game's texts, and how such texts are
 * compared, copied, joined and made from character codes. The keyboard tests fill the test
 * platform's queue and then call poll_key, which takes one frame and returns one text, so the
 * frame count shows how often it went round. Texts may hold the byte 0, hence the expected values
 * with an explicit length. Failures and the program's end arrive as exceptions, which the tests
 * catch to read their code, address or exit status.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "services/keyboard_and_texts.h"
#include "services/tone_pause_end.h"
#include "support/test_platform.h"

namespace klot::testing {
namespace {

using namespace std::string_view_literals;
using platform::InputSource;
using platform::Key;
using services::compare_text;
using services::KeyText;
using services::Order;
using services::poll_key;
using services::Text;

using KeyboardTest = ServicesTest;

// Gives back the whole error, for tests that also look at its address. The parameter is a plain
// function pointer, so only lambdas without captures fit. If nothing is thrown the result is all
// zeros, which fails a check for code 5.
services::RunTimeError error_of(void (*f)()) {
    try {
        f();
    } catch (const services::RunTimeError& error) {
        return error;
    }
    return {0, {0, 0}};
}

struct KeyCase {
    Key key;
    // The sv suffix in the table keeps the length of the literal; built from a plain C string,
    // "\0H" would end at its first byte and be empty.
    std::string_view text;
};

TEST_F(KeyboardTest, EachQueueEntryGivesItsText) {
    const KeyCase cases[] = {
        {{0, 72}, "\0H"sv},     // Up
        {{0, 80}, "\0P"sv},     // Down
        {{224, 72}, "\0H"sv},   // Up of a separate cursor block
        {{240, 80}, "\0P"sv},   // the block's other marking
        {{27, 1}, "\x1b"sv},    // Escape
        {{'a', 30}, "a"sv},     // letters keep their case
        {{'A', 30}, "A"sv},     // Shift or Caps Lock
        {{'+', 78}, "+"sv},     // the numeric pad's plus
        {{255, 0}, "\xff"sv},   // the highest character code
        {{0, 3}, "\0\x03"sv},   // lowest known scan code
        {{0, 140}, "\0\x8c"sv}, // highest known scan code
        {{253, 30}, ""sv},      // internal code: dropped
        {{0, 1}, ""sv},         // unknown scan code: dropped
        {{0, 141}, ""sv},       {{0, 74}, ""sv},
    };
    for (const KeyCase& c : cases) {
        platform.keys().push(c.key);
        // The codes are turned into int for the message, as a byte would be printed as a
        // character.
        EXPECT_EQ(poll_key(), c.text) << int{c.key.char_code} << "," << int{c.key.scan_code};
        // Holds for the dropped keys as well: they give the empty text but do not stay in the
        // queue to be met again.
        EXPECT_TRUE(platform.keys().empty());
    }
}

TEST_F(KeyboardTest, KeyTextsMatchTheTextsTheGameBuilds) {
    platform.keys().push({0, 72});
    platform.keys().push({0, 80});
    platform.keys().push({27, 1});
    platform.keys().push({'A', 30});
    using services::char_text;
    using services::concat_text;
    // The expected texts are put together from char_text and concat_text, so a scan code's text
    // must equal one joined from the byte 0 and a letter. The polls take the keys in the order
    // they were pushed.
    EXPECT_EQ(compare_text(poll_key(), concat_text(char_text(0), "H")), Order::equal);
    EXPECT_EQ(compare_text(poll_key(), concat_text(char_text(0), "P")), Order::equal);
    EXPECT_EQ(compare_text(poll_key(), char_text(27)), Order::equal);
    EXPECT_NE(compare_text(poll_key(), "a"), Order::equal);
}

TEST_F(KeyboardTest, NoKeyGivesTheEmptyTextEveryTime) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(poll_key(), "");
    }
    // A poll that finds nothing still takes its frame: three polls, three frames.
    EXPECT_EQ(platform.frames(), 3U);
}

TEST_F(KeyboardTest, BreakKeyIsSkippedAndTheNextKeyReturned) {
    platform.keys().push({0, 0});
    // Both break entries are passed over within the same poll that returns "z", which is why the
    // count below is 1 and not 3.
    platform.keys().push({224, 0}); // the cursor block's marking with scan code 0: also break
    platform.keys().push({'z', 44});
    EXPECT_EQ(poll_key(), "z");
    EXPECT_EQ(platform.frames(), 1U);

    // With nothing behind it, a break key gives the empty text and is still taken out of the
    // queue.
    platform.keys().push({0, 0});
    EXPECT_EQ(poll_key(), "");
    EXPECT_TRUE(platform.keys().empty());
}

TEST_F(KeyboardTest, KeysComeBackOneAPollOldestFirstAndTheSixteenthIsLost) {
    // From 'a' to 'p' are 16 keys, one more than the queue holds. The newest is the one lost, so
    // 'a' to 'o' come back and the next poll is empty. They share one scan code, which shows that
    // the text comes from the character.
    for (char c = 'a'; c <= 'p'; ++c) {
        platform.keys().push({static_cast<std::uint8_t>(c), 0x10});
    }
    for (char c = 'a'; c <= 'o'; ++c) {
        EXPECT_EQ(poll_key(), std::string(1, c));
    }
    EXPECT_EQ(poll_key(), "");
}

TEST_F(KeyboardTest, KeyArrivingAsThePollBeginsIsReturnedByThatPoll) {
    // Frames count from 0. The first poll is frame 0 and finds nothing; the key arrives at frame
    // 1, the second poll's own frame, and that poll must already see it.
    platform.keys_at_frame = {{1, {'a', 30}}};
    EXPECT_EQ(poll_key(), "");
    EXPECT_EQ(poll_key(), "a");
}

TEST_F(KeyboardTest, ClosedWindowEndsTheProgramWithStatusZero) {
    // The key is waiting when the window closes at frame 0, so this also shows that closing wins
    // over returning a key.
    platform.keys().push({'a', 30});
    platform.quit_at_frame = 0;
    enter_graphics_mode();
    try {
        poll_key();
        FAIL() << "the frame returned";
    } catch (const services::ProgramEnded& ended) {
        EXPECT_EQ(ended.exit_status, 0);
    }
    EXPECT_TRUE(platform.display_open) << "the program's end gives the display back, after saving";
}

TEST_F(KeyboardTest, RedirectedInputGivesItsBytesThenEndsTheProgram) {
    platform.source = InputSource::stream;
    platform.input_bytes = {'a', 0, 200, 27};
    // Must still be in the queue at the end, as the size of 1 checks.
    platform.keys().push({'q', 16}); // the keyboard is not read
    // The byte 0 is a one-byte text of its own, not the start of a scan code.
    for (std::string_view expected : {"a"sv, "\0"sv, "\xc8"sv, "\x1b"sv}) {
        EXPECT_EQ(poll_key(), expected);
    }
    // The four bytes are used up, so the fifth poll meets the end of input. It ends the program
    // instead of giving empty texts, which the game could not tell from no key being pressed.
    try {
        poll_key();
        FAIL() << "the frame returned at the end of input";
    } catch (const services::ProgramEnded& ended) {
        EXPECT_EQ(ended.exit_status, 0);
    }
    EXPECT_EQ(platform.keys().size(), 1U);
}

// Pairs lie on both sides of each edge: 14 and 26 are unknown while 15 and 25 are known. A range
// that grows or shrinks by one code fails here.
TEST(KnownScanCodes, BoundariesOfEveryRange) {
    const std::vector<std::pair<int, bool>> cases = {
        {0, false},  {2, false},  {3, true},    {4, false},   {14, false}, {15, true},  {25, true},
        {26, false}, {29, false}, {30, true},   {38, true},   {39, false}, {43, false}, {44, true},
        {50, true},  {51, false}, {58, false},  {59, true},   {68, true},  {69, false}, {70, false},
        {71, true},  {73, true},  {74, false},  {75, true},   {76, false}, {77, true},  {78, false},
        {79, true},  {140, true}, {141, false}, {255, false},
    };
    for (const auto& [code, known] : cases) {
        EXPECT_EQ(services::is_known_scan_code(static_cast<std::uint8_t>(code)), known) << code;
    }
}

struct OrderCase {
    std::string_view a;
    std::string_view b;
    // How a stands to b, not the other way round.
    Order order;
};

// Compares byte by byte up to the end of the shorter text and lets the length decide only when
// those bytes agree: "ab" is below "b" although it is longer, and "ba" is above "b".
TEST(CompareText, UnsignedBytesThenLength) {
    const OrderCase cases[] = {
        {""sv, ""sv, Order::equal},
        {""sv, "a"sv, Order::less},
        {""sv, "\0"sv, Order::less},    // the empty text is below even the byte 0
        {"\0"sv, "\0H"sv, Order::less}, // one byte against two starting with it
        {"\0H"sv, "\0H"sv, Order::equal},
        {"\0H"sv, "\0P"sv, Order::less},
        {"\0H"sv, "H"sv, Order::less},
        {"a"sv, "A"sv, Order::greater},       // no folding of case
        {"\x80"sv, "\x7f"sv, Order::greater}, // bytes above 127 are not negative
        {"\xff"sv, "\0"sv, Order::greater},
        {"ab"sv, "b"sv, Order::less}, // the first differing byte decides
        {"ba"sv, "b"sv, Order::greater},
    };
    for (const OrderCase& c : cases) {
        EXPECT_EQ(compare_text(c.a, c.b), c.order)
            << ::testing::PrintToString(std::string(c.a)) << " vs "
            << ::testing::PrintToString(std::string(c.b));
    }
}

TEST(CopyText, DestinationHoldsTheSameBytes) {
    const Text source("\0H\xff"sv);
    // Longer than the source, so bytes left over from the old contents would show in the size of
    // 3. The source begins with the byte 0, which must not end the copy early.
    Text destination = "old contents";
    services::copy_text(source, destination);
    EXPECT_EQ(destination, source);
    EXPECT_EQ(destination.size(), 3U);
}

TEST_F(KeyboardTest, ConcatTextJoinsTextsOfAnyLengths) {
    EXPECT_EQ(services::concat_text("a", "bcd"), "abcd");
    EXPECT_EQ(services::concat_text("abc", "d"), "abcd");
    EXPECT_EQ(services::concat_text("", "d"), "d");
}

TEST_F(KeyboardTest, ConcatTextUpToTheLongestText) {
    // One character short of the limit, so adding one more gives exactly the longest text that is
    // allowed. The added byte is 0 and has to count like any other.
    const Text almost(services::MAX_TEXT_LENGTH - 1, 'x');
    const Text joined = services::concat_text(almost, "\0"sv);
    EXPECT_EQ(joined.size(), services::MAX_TEXT_LENGTH);
    EXPECT_EQ(joined.back(), '\0');
    // This is the second call of concat_text in the test, and the failing one below is the third.
    // Adding or removing a call above it changes the offset expected at the end.
    EXPECT_EQ(services::concat_text("", ""), "");

    const services::RunTimeError error =
        error_of([] { services::concat_text(Text(services::MAX_TEXT_LENGTH, 'x'), "y"); });
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.address.segment, static_cast<std::uint16_t>(services::Service::concat_text));
    EXPECT_EQ(error.address.offset, 3); // the third call of concat_text failed
}

TEST_F(KeyboardTest, CharTextOnlyForByteValues) {
    EXPECT_EQ(services::char_text(0), "\0"sv);
    EXPECT_EQ(services::char_text(27), "\x1b"sv);
    EXPECT_EQ(services::char_text(255), "\xff"sv);
    // -1 and 256 lie just outside the range 0 to 255. 65536 would turn into 0 if the code were cut
    // to 16 bits before the check, and would then pass as valid.
    for (int code : {-1, 256, 65536}) {
        EXPECT_EQ(error_code_of([code] { services::char_text(code); }), 5) << code;
    }
    const services::RunTimeError error = error_of([] { services::char_text(-1); });
    // The segment of the address tells which service failed, so an error from char_text can be
    // told apart from one raised with the same code 5 by concat_text.
    EXPECT_EQ(error.address.segment, static_cast<std::uint16_t>(services::Service::char_text));
}

} // namespace
} // namespace klot::testing
