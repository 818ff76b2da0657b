/*
 * Checks how a run's state is turned into JSON text and how that text reaches the disk. The plain
 * tests call state_json directly and compare the member order, the byte arrays for key texts and
 * the forms of numbers, with written_number picking one value out of the finished text. The
 * fixture tests work in a temporary directory: one plays a whole run and reads its file back, the
 * other makes a write fail and then replaces an existing file. numbered_state supplies the same
 * known values to the full-text test and to the whole run.
 */
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include <vector>

#include <gtest/gtest.h>

#include "files/atomic_file.h"
#include "game/game_state.h"
#include "runtime/program.h"
#include "runtime/state_json.h"
#include "services/keyboard_and_texts.h"
#include "services/random_and_timer.h"
#include "support/output_files.h"
#include "support/run_program.h"
#include "support/test_platform.h"

namespace klot::runtime {
namespace {

// Current and old positions differ on purpose of the comparison: ball_x is 320 and old_ball_x 317,
// so swapping the two would change the expected text. Negative, zero and eight-digit values are
// mixed in.
game::GameState numbered_state() {
    game::GameState state;
    state.ball_x = 320;
    state.ball_y = 7;
    state.left_paddle_y = -10;
    state.right_paddle_y = 490;
    state.paddle_step = 50;
    state.paddle_half_height = 50;
    state.ball_radius = 10;
    state.frame_delay = -16000;
    state.ball_dx = -3;
    state.ball_dy = 5;
    state.old_left_paddle_y = 40;
    state.old_right_paddle_y = 440;
    // The explicit length keeps the leading zero byte; built from the literal alone, the string
    // would end before it and be empty. Both bytes must appear in the JSON, as [0, 80].
    state.key_text = std::string{"\0P", 2};
    state.old_ball_x = 317;
    state.old_ball_y = 12;
    state.right_score = 12345678;
    state.left_score = 0;
    state.idle_limit = -16000;
    state.idle_count = 0;
    return state;
}

// The whole text is compared, so order, indentation, the missing comma after the last member and
// the final line break all count. The generator state is passed in hexadecimal but written in
// decimal: 0x58F500 becomes 5829888.
TEST(StateJson, EveryNumberUnderItsNameInTheGamesOrder) {
    EXPECT_EQ(state_json(numbered_state(), 36000, 0x58F500), "{\n"
                                                             "  \"ball_x\": 320,\n"
                                                             "  \"ball_y\": 7,\n"
                                                             "  \"left_paddle_y\": -10,\n"
                                                             "  \"right_paddle_y\": 490,\n"
                                                             "  \"paddle_step\": 50,\n"
                                                             "  \"paddle_half_height\": 50,\n"
                                                             "  \"ball_radius\": 10,\n"
                                                             "  \"frame_delay\": -16000,\n"
                                                             "  \"ball_dx\": -3,\n"
                                                             "  \"ball_dy\": 5,\n"
                                                             "  \"old_left_paddle_y\": 40,\n"
                                                             "  \"old_right_paddle_y\": 440,\n"
                                                             "  \"key_text\": [0, 80],\n"
                                                             "  \"old_ball_x\": 317,\n"
                                                             "  \"old_ball_y\": 12,\n"
                                                             "  \"right_score\": 12345678,\n"
                                                             "  \"left_score\": 0,\n"
                                                             "  \"idle_limit\": -16000,\n"
                                                             "  \"idle_count\": 0,\n"
                                                             "  \"frames\": 36000,\n"
                                                             "  \"rng_state\": 5829888\n"
                                                             "}\n");
}

TEST(StateJson, KeyTextsOfEveryFormAreByteArrays) {
    game::GameState state;
    for (const auto& [text, json] : std::vector<std::pair<std::string, std::string>>{
             {"", "[]"}, {"\x1b", "[27]"}, {"a", "[97]"}, {std::string{"\0\xff", 2}, "[0, 255]"}}) {
        // The byte 0xff must come out as 255; read as a signed char it would become -1.
        state.key_text = text;
        EXPECT_NE(state_json(state, 0, 0).find("\"key_text\": " + json + ",\n"), std::string::npos)
            << json;
    }
}

// The value written for one Real, read out of the object.
std::string written_number(services::Real value) {
    game::GameState state;
    state.frame_delay = value;
    const std::string json = state_json(state, 0, 0);
    const std::string key = "\"frame_delay\": ";
    // The value starts right after the key and runs to the next comma. This works because
    // frame_delay is not the last member and a written number holds no comma itself.
    const std::size_t at = json.find(key) + key.size();
    return json.substr(at, json.find(',', at) - at);
}

TEST(StateJson, NumbersReadBackToTheSameReal) {
    struct Case {
        services::Real value;
        std::string text;
    };
    // Each text has just enough digits to give back the same float, without an exponent: one third
    // needs eight digits, 0.33333334, while 0.1 is enough for 0.1f. The largest float is spelled
    // out in all its 39 digits.
    const std::vector<Case> cases{
        {5000, "5000"},
        {-0.0f, "-0"},
        {16777216, "16777216"},
        {1e10f, "10000000000"},
        {0.1f, "0.1"},
        {-2.5f, "-2.5"},
        {1.0f / 3, "0.33333334"},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440"},
    };
    for (const Case& c : cases) {
        const std::string text = written_number(c.value);
        EXPECT_EQ(text, c.text);
        const float back = std::strtof(text.c_str(), nullptr);
        EXPECT_EQ(back, c.value) << text;
        // -0.0f and 0.0f compare equal, so the sign bit needs its own check; without it a lost
        // minus sign would pass.
        EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << text;
    }
    // JSON has no infinity; a frame_delay driven that far is written as null, not as junk.
    EXPECT_EQ(written_number(std::numeric_limits<float>::infinity()), "null");
}

class StateFileTest : public testing::ServicesTest {
  protected:
    testing::TemporaryDirectory files;
};

TEST_F(StateFileTest, TheRunsStateWithItsFramesAndGeneratorWhenItEnds) {
    Options options;
    options.display = Display::headless;
    options.state_path = files.path("state.json");
    runtime::Run run(options);
    auto host = std::make_unique<testing::TestPlatform>();
    host->source = platform::InputSource::console;
    // The callable stands in for the game: it fills the state, sets the generator and polls for a
    // key twice. Those two polls are the 2 frames expected in the file, and polling must leave the
    // generator at 12345.
    const int exit_status = run.play(std::move(host), [&run] {
        run.game_state() = numbered_state();
        services::set_random_state(12345);
        services::poll_key();
        services::poll_key();
    });
    EXPECT_EQ(exit_status, 0);
    EXPECT_EQ(testing::read_file(options.state_path), state_json(numbered_state(), 2, 12345));
    // The state file must be the only entry, so a temporary file left over from the write would
    // fail here.
    EXPECT_EQ(testing::folder_entries(files.path("")), std::vector<std::string>{"state.json"});
}

TEST_F(StateFileTest, AFileThatCannotBeWrittenIsNamedAndNothingIsLeft) {
    // The directory "missing" is never created, so the write has to fail, and the message must
    // carry both the path and the system's reason.
    const std::string path = files.path("missing/state.json");
    const auto failure = write_state_file(path, "{}\n");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, "cannot write state file '" + path + "': No such file or directory");
    // An existing file is replaced whole.
    const std::string kept = files.path("kept.json");
    // The old text is longer than the new one, so writing over it without cutting it off would
    // leave a visible tail.
    testing::write_file(kept, "old contents that are longer than the new ones");
    EXPECT_EQ(files::write_file_atomically(kept, "{}\n"), std::nullopt);
    EXPECT_EQ(testing::read_file(kept), "{}\n");
}

} // namespace
} // namespace klot::runtime
