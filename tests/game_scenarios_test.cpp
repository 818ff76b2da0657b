/*
 * Runs the built program as a separate process, headless and with a fixed clock, and compares what
 * it leaves behind with a table of scenarios. For each scenario the test writes the key script
 * into a temporary directory and passes the program the paths for a screenshot and a state file.
 * It then checks the exit status, both output streams, the listed state fields and, where one is
 * named, a golden screen. The screenshot goes back into a Framebuffer first, since the golden
 * comparison works on palette indices and 6-bit colours rather than on PNG bytes.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "files/png_file.h"
#include "platform/framebuffer.h"
#include "support/golden.h"
#include "support/output_files.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

// One headless run of the program with a fixed clock, and what it must leave behind.
struct Scenario {
    const char* name;
    const char* script;
    const char* golden; // the screen at the end, in tests/fixtures/game; nullptr: not compared
    // Field name and expected value, both as text: the value is compared with what json_field
    // returns, so a list is written as "[32]". Fields left out of the list are not checked.
    std::vector<std::pair<const char*, const char*>> state; // fields of the state file
    const char* out = "";                                   // standard output: the bells
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Scenario. A failure then names the scenario instead of dumping the bytes of the struct.
void PrintTo(const Scenario& c, std::ostream* out) {
    *out << c.name;
}

// Rounds to the nearest of the 64 levels; the 127 is half the divisor. 255 gives 16192 / 255 = 63,
// 128 gives 8191 / 255 = 32 and 0 stays 0.
std::uint8_t to_level6(std::uint8_t level8) {
    return static_cast<std::uint8_t>((level8 * 63 + 127) / 255);
}

std::unique_ptr<platform::Framebuffer> screen_of(const std::string& png_path) {
    const files::IndexedImage image = files::load_png_indices(png_path);
    EXPECT_EQ(image.error, "") << png_path;
    auto screen = std::make_unique<platform::Framebuffer>();
    // EXPECT has recorded the failure but does not leave the function, and ASSERT cannot be used
    // where a value is returned. The fresh Framebuffer keeps the caller's dereference valid.
    if (!image.error.empty()) {
        return screen;
    }
    // The file's own palette, back in 6-bit levels, so that a golden written from it shows
    // the colours the program wrote.
    std::array<platform::Rgb6, platform::PALETTE_SIZE> palette{};
    // Bounded by both sizes: a PNG may carry a shorter palette, and the entries it lacks stay
    // zero.
    for (std::size_t i = 0; i < palette.size() && i < image.palette.size(); ++i) {
        const files::Rgb8 c = image.palette[i];
        palette[i] = {to_level6(c.red), to_level6(c.green), to_level6(c.blue)};
    }
    screen->set_palette(palette);
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        // The offset assumes indices stored row after row without padding, SCREEN_WIDTH to a row
        // and at least SCREEN_HEIGHT rows.
        screen->write_span(
            0, y,
            {image.indices.data() + static_cast<std::size_t>(y) * platform::SCREEN_WIDTH,
             static_cast<std::size_t>(platform::SCREEN_WIDTH)});
    }
    return screen;
}

class GameScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(GameScenarioTest, EndsWithTheScreenAndStateOfTheRules) {
    const Scenario& c = GetParam();
    TemporaryDirectory files;
    const std::string script = files.path("script.txt");
    const std::string shot = files.path("shot.png");
    const std::string state = files.path("state.json");
    write_file(script, c.script);

    ProgramCall call;
    call.arguments = {"--headless",   "--clock", "12:00:00.50", "--script", script,
                      "--screenshot", shot,      "--state",     state};
    const ProgramRun run = run_program(KLOT_BINARY, call);

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out);
    const std::string json = read_file(state);
    // In first_frame the serve (-3, 1) takes the ball from (320, 240) to (317, 241), and the delay
    // of 5000 counts to 5001. In ball_under_the_score_row the ball ends at (580, 14), so its
    // square covers rows 4 to 24 and overlaps the score row.
    for (const auto& [field, value] : c.state) {
        EXPECT_EQ(json_field(json, field), value) << field;
    }
    if (c.golden != nullptr) {
        EXPECT_TRUE(
            matches_golden(*screen_of(shot), std::string(KLOT_FIXTURES) + "/game/" + c.golden));
    }
}

// With the clock at 12:00:00.50 the seed is 43,200.5: the first serve goes left and down
// (-3, 1), and the left paddle, never moved, misses it in frame 103.
INSTANTIATE_TEST_SUITE_P(
    Game, GameScenarioTest,
    ::testing::Values(
        Scenario{
            "title_screen",
            "# no key: the run ends in the title's pause\n",
            "title.png",
            {{"frames", "0"}, {"rng_state", "5829888"}, {"frame_delay", "5000"}, {"ball_dx", "0"}}},
        Scenario{"first_frame",
                 "0 key space\n1 end\n",
                 "first_frame.png",
                 {{"ball_x", "317"},
                  {"ball_y", "241"},
                  {"old_ball_x", "320"},
                  {"left_score", "0"},
                  {"right_score", "0"},
                  {"idle_count", "5001"},
                  {"key_text", "[32]"}}},
        Scenario{"a_leaving_title_moves_left_paddle",
                 "0 key a\n1 end\n",
                 nullptr,
                 {{"left_paddle_y", "190"}, {"old_left_paddle_y", "240"}, {"key_text", "[97]"}}},
        Scenario{"escape_leaving_title_ends_first_frame",
                 "0 key escape\n",
                 nullptr,
                 {{"frames", "1"},
                  {"ball_x", "320"},
                  {"old_ball_x", "0"},
                  {"key_text", "[27]"},
                  {"idle_count", "0"}}},
        Scenario{"keys_typed_ahead_are_read_first",
                 "0 ahead z\n0 ahead -\n0 key escape\n",
                 nullptr,
                 {{"frames", "3"},
                  {"left_paddle_y", "290"},
                  {"frame_delay", "6000"},
                  {"key_text", "[27]"}}},
        Scenario{"ball_under_the_score_row",
                 "0 key space\n103 key space\n363 end\n",
                 "ball_under_scores.png",
                 {{"ball_x", "580"}, {"ball_y", "14"}, {"right_score", "1"}, {"left_score", "0"}},
                 "\a"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
} // namespace klot::testing
