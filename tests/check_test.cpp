/*
 * Tests how a check, a list of named values plus a hash of the screen, is turned into text, read
 * back and compared. Numbers and strings are written as single words, the screen is reduced to one
 * 64-bit hash, and both go into a line of NAME=VALUE pairs that ends with the hash. Parsing the
 * line gives the same check again or an error with a message. Comparing two checks lists the
 * fields that differ from the recorded ones and says whether the screens do.
 */
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "session/check.h"

namespace klot::session {
namespace {

// Nine significant digits are enough to tell any two floats apart, which is why 0.1F becomes
// 0.100000001 while 318.0F stays 318.
TEST(CheckValue, EveryNumberIsWrittenSoThatItReadsBackTheSame) {
    struct Case {
        float number;
        const char* text;
    };
    const Case cases[] = {
        {0.0F, "0"},
        {-0.0F, "-0"},
        {318.0F, "318"},
        {-3.0F, "-3"},
        {16777216.0F, "16777216"},
        {0.1F, "0.100000001"},
        {2.5F, "2.5"},
        {-1.0e-7F, "-1.00000001e-07"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {1.0e30F, "1.00000002e+30"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_value(c.number), c.text);
        if (std::isfinite(c.number)) {
            const float back = std::strtof(check_value(c.number).c_str(), nullptr);
            // 0 and -0 compare equal, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(back), std::signbit(c.number)) << c.text;
            EXPECT_EQ(back, c.number) << c.text;
        }
    }
    EXPECT_EQ(check_value(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(check_text_value(""), "-");
    // The length must be given, since a string built from the literal alone would end at the zero
    // byte. Two hex digits stand for one character: 00 for the zero byte, 48 for H.
    EXPECT_EQ(check_text_value(std::string("\0H", 2)), "0048");
}

TEST(ScreenHash, SeesEveryPixelAndThePalette) {
    platform::Framebuffer screen;
    const std::uint64_t blank = screen_hash(screen);
    EXPECT_EQ(screen_hash(screen), blank);
    for (const auto& [x, y] : {std::pair{0, 0}, {639, 479}, {321, 200}, {7, 1}}) {
        platform::Framebuffer changed;
        changed.set_pixel(x, y, 1);
        EXPECT_NE(screen_hash(changed), blank) << x << "," << y;
    }
    // A hash that merely counted colours would give the same value for both screens.
    platform::Framebuffer swapped; // the same colours in another place
    swapped.set_pixel(1, 0, 1);
    platform::Framebuffer first;
    first.set_pixel(0, 0, 1);
    EXPECT_NE(screen_hash(swapped), screen_hash(first));
    platform::Framebuffer tinted;
    auto palette = tinted.palette();
    // No pixel of the blank screen uses entry 15, but the hash must change all the same.
    palette[15].blue = 1;
    tinted.set_palette(palette);
    EXPECT_NE(screen_hash(tinted), blank);
}

TEST(CheckBody, ReadsBackWhatWasWritten) {
    Check check;
    check.fields = {{"ball_x", "318"}, {"key_text", "-"}, {"frame_delay", "0.100000001"}};
    check.screen = 0x0123456789abcdef;
    const std::string body = format_check_body(check);
    EXPECT_EQ(body, "ball_x=318 key_text=- frame_delay=0.100000001 screen=0123456789abcdef");
    Check read;
    // An empty result means success; a value is an error.
    EXPECT_FALSE(parse_check_body(body, read).has_value());
    EXPECT_EQ(read.fields, check.fields);
    EXPECT_EQ(read.screen, check.screen);
}

TEST(CheckBody, BadBodiesSayWhy) {
    struct Case {
        const char* body;
        const char* message;
    };
    // The hash must come last, as 16 lower-case digits. Neither name nor value may be empty, a
    // name may not repeat, and a second '=' in a pair spoils its value.
    const Case cases[] = {
        {"", "missing screen hash"},
        {"ball_x=3", "missing screen hash"},
        {"ball_x screen=0123456789abcdef", "expected NAME=VALUE, not 'ball_x'"},
        {"=3 screen=0123456789abcdef", "expected NAME=VALUE, not '=3'"},
        {"ball_x= screen=0123456789abcdef", "expected NAME=VALUE, not 'ball_x='"},
        {"a=1 a=2 screen=0123456789abcdef", "field a given twice"},
        {"screen=0123", "bad screen hash '0123' (expected 16 hex digits)"},
        {"screen=0123456789ABCDEF", "bad screen hash '0123456789ABCDEF' (expected 16 hex digits)"},
        {"screen=0123456789abcdef a=1", "nothing may follow the screen hash"},
        {"a=1=2 screen=0123456789abcdef", "bad value for a"},
    };
    for (const Case& c : cases) {
        Check check;
        const auto error = parse_check_body(c.body, check);
        // ASSERT, because the next line reads through the optional.
        ASSERT_TRUE(error.has_value()) << c.body;
        EXPECT_EQ(error->message, c.message) << c.body;
    }
}

TEST(CompareChecks, NamesEveryDifferingFieldAndTheScreen) {
    Check recorded;
    recorded.fields = {{"ball_x", "312"}, {"ball_y", "40"}, {"left_score", "2"}};
    recorded.screen = 1;
    Check replayed = recorded;
    EXPECT_TRUE(compare_checks(recorded, replayed).empty());
    replayed.fields[0] = {"ball_x", "318"};
    replayed.fields[2] = {"left_score", "3"};
    EXPECT_EQ(describe(compare_checks(recorded, replayed)),
              "ball_x is 318, recorded 312, left_score is 3, recorded 2");
    replayed.screen = 2;
    EXPECT_EQ(describe(compare_checks(recorded, replayed)),
              "ball_x is 318, recorded 312, left_score is 3, recorded 2; screen differs");
    replayed = recorded;
    replayed.screen = 2;
    EXPECT_EQ(describe(compare_checks(recorded, replayed)), "screen differs");
    // The recorded fields decide what is compared: a missing one is reported, an additional one is
    // passed over.
    replayed = recorded;
    replayed.fields.pop_back();                // a field a newer build wrote and this one lacks
    replayed.fields.push_back({"extra", "1"}); // and one only this build has: not compared
    EXPECT_EQ(describe(compare_checks(recorded, replayed)),
              "left_score is not a field of this build, recorded 2");
}

} // namespace
} // namespace klot::session
