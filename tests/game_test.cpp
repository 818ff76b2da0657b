/*
 * Plays the game on a recording platform and checks its state, its random draws and the exact
 * pixels it leaves, from the title through serves, walls, paddle lines, keys and scored points to
 * the idle count between frames. Tests either run the whole program, which ends with a
 * ProgramEnded exception, or set up a court and call single frames on the state. Snapshots taken
 * at each wait and key poll show the screen at moments the caller could not otherwise reach.
 * Expected text is drawn by the game's own services on the same screen, which clears it, so a test
 * copies the pixels it needs first.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "game/game.h"
#include "services/image_blocks.h"
#include "services/keyboard_and_texts.h"
#include "services/machine.h"
#include "services/random_and_timer.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"
#include "services/tone_pause_end.h"
#include "support/test_platform.h"

namespace klot::testing {
namespace {

using game::FrameEnd;
using game::GameState;
using game::Real;
using game::Side;
using platform::Framebuffer;
using platform::Key;

constexpr Key KEY_A{'a', 0x1E};
constexpr Key KEY_Z{'z', 0x2C};
// Differs from KEY_A in the character alone. The key table expects no move from it, so the game
// must go by the character and not by the second number.
constexpr Key KEY_SHIFT_A{'A', 0x1E};
constexpr Key KEY_SHIFT_Z{'Z', 0x2C};
constexpr Key KEY_Q{'q', 0x10};
// An arrow key has character 0, so the second number is all that tells up from down.
constexpr Key KEY_UP{0, 0x48};
constexpr Key KEY_DOWN{0, 0x50};
constexpr Key KEY_PLUS{'+', 0x0D};
constexpr Key KEY_MINUS{'-', 0x0C};
constexpr Key KEY_ESCAPE{27, 0x01};

constexpr std::uint8_t BLACK = 0;
constexpr std::uint8_t BLUE = 1;
constexpr std::uint8_t MARK = 2; // painted by a test where the game must not draw
constexpr std::uint8_t RED = 4;
constexpr std::uint8_t WHITE = 15;

// The finished ball, rows y - 10 to y + 10, columns x - 10 to x + 10: R red, W white, . black.
constexpr std::array<std::string_view, 21> BALL_ROWS{
    ".......RRRRRRR.......", ".....RRRRRRRRRRR.....", "....RRRRRRRRRRRRR....",
    "...RRRRRRRRRRRRRRR...", "..RRRRRRRRRRRRRRRRR..", ".RRRRRRRRRRRRRRRRRRR.",
    ".RRRRRRRRRRRRRRRRRRR.", "RRRRRRRRRRRRRRRRRRRRR", "RRRRRRRRRRRRRRRRRRRRR",
    "RRRRRRRRRRRRRRRRRRRRR", "RRRRRRRRRRRRRRRRRRRRR", // the diameter row
    "WRRRRRRRR...RRRRRRRRW",                          // the lens and the top of the ring
    "WWWWWRRR.WWW.RRRWWWWW", "WWWWWWWW.WWW.WWWWWWWW", ".WWWWWWW.WWW.WWWWWWW.",
    ".WWWWWWWW...WWWWWWWW.", "..WWWWWWWWWWWWWWWWW..", "...WWWWWWWWWWWWWWW...",
    "....WWWWWWWWWWWWW....", ".....WWWWWWWWWWW.....", ".......WWWWWWW.......",
};

// Everything but R and W counts as black, which covers the dots.
std::uint8_t colour_of(char c) {
    return c == 'R' ? RED : c == 'W' ? WHITE : BLACK;
}

using Pixels = Framebuffer::Pixels;

// Pixels lie row after row, so row y starts at y * SCREEN_WIDTH. Nothing checks the range here;
// callers must stay on the screen.
std::uint8_t at(const Pixels& pixels, int x, int y) {
    return pixels[static_cast<std::size_t>(y) * platform::SCREEN_WIDTH + x];
}

// The 21 x 21 square centred on (x, y), row by row as BALL_ROWS writes it.
std::vector<std::string> square_at(const Pixels& pixels, int x, int y) {
    // The centre must be at least 10 pixels from every edge, or the reads leave the picture. The
    // lowest place of the ball, row 469, just fits: its square ends at row 479.
    std::vector<std::string> rows;
    for (int dy = -10; dy <= 10; ++dy) {
        std::string row;
        for (int dx = -10; dx <= 10; ++dx) {
            const std::uint8_t c = at(pixels, x + dx, y + dy);
            // Any other colour becomes a question mark, so paddle blue or a test's MARK inside the
            // square fails the comparison instead of passing for black.
            row += c == RED ? 'R' : c == WHITE ? 'W' : c == BLACK ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> expected_ball() {
    return {BALL_ROWS.begin(), BALL_ROWS.end()};
}

// The pixels of count text cells from (row, column), row by row.
std::vector<std::uint8_t> cells(const Pixels& pixels, int row, int column, int count) {
    // Rows and columns count from 1, and a cell is 8 pixels wide and 16 high. Row 11, column 33
    // with a count of 17 covers y 160 to 175 and x 256 to 391.
    std::vector<std::uint8_t> out;
    for (int y = 16 * (row - 1); y < 16 * row; ++y) {
        for (int x = 8 * (column - 1); x < 8 * (column - 1 + count); ++x) {
            out.push_back(at(pixels, x, y));
        }
    }
    return out;
}

// Snapshots the screen whenever a wait for a key or a key poll begins: a frame's snapshot is
// the screen the previous frame left.
class RecordingPlatform : public TestPlatform {
  public:
    std::vector<Pixels> at_waits;
    // Goes with at_waits entry by entry, so a test can tell whether a bell came before or after a
    // wait began.
    std::vector<int> bells_at_waits;
    std::vector<Pixels> at_frames;
    // The seconds of every pass of time the game asks for, in order; the idle tests compare them
    // with the step counts.
    std::vector<double> time_passes;

    platform::Flow let_time_pass(double seconds) override {
        time_passes.push_back(seconds);
        return TestPlatform::let_time_pass(seconds);
    }
    platform::WaitEnd wait_key_down(std::uint32_t ticks) override {
        // The copy is made before the base class handles the wait, so it holds what a player would
        // see while the game waits, even when the wait ends in an exception.
        at_waits.push_back(screen().pixels());
        bells_at_waits.push_back(bells);
        return TestPlatform::wait_key_down(ticks);
    }

  protected:
    platform::Flow deliver_due_events() override {
        // Entry 0 is therefore the court before the first frame has drawn anything, and entry 1 is
        // what the first frame left.
        at_frames.push_back(screen().pixels());
        return TestPlatform::deliver_due_events();
    }
};

// Puts the recording platform under the services and gives each test a game with a fresh state.
// Tests call play on the whole game, or the frame, serve and score functions on the state alone.
class GameTest : public ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        recorder.source = platform::InputSource::console;
        use_platform(recorder);
        game_state = GameState{};
    }
    void TearDown() override {
        game_state = GameState{};
        ServicesTest::TearDown();
    }

    // The court as the start-up leaves it, without the paddles: the sprite built, the screen
    // cleared, the ball served from the centre with the given speeds.
    void start_court(Real dx = 1, Real dy = 1) {
        enter_graphics_mode();
        GameState& g = game_state;
        // The same court values that the title test finds in the state after the real start-up.
        g.ball_x = 320;
        g.ball_y = 240;
        g.left_paddle_y = 240;
        g.right_paddle_y = 240;
        g.paddle_step = 50;
        g.paddle_half_height = 50;
        g.ball_radius = 10;
        g.frame_delay = 5000;
        game::build_ball_sprite(game_state);
        // Building the sprite draws on the screen, so the clear has to come after it; otherwise
        // the finished ball would stay at the centre as a stray picture.
        services::clear_screen(-1);
        g.ball_dx = dx;
        g.ball_dy = dy;
    }

    // What printing text at (row, column) draws on a black screen; clears the screen.
    std::vector<std::uint8_t> printed(int row, int column, std::string_view text) {
        // This draws on the recorder's own screen and wipes it. A caller must have copied the
        // pixels it still wants to compare before calling.
        enter_graphics_mode();
        services::clear_screen(-1);
        services::locate_cursor(row, column);
        services::print_text(text);
        return cells(recorder.screen().pixels(), row, column, static_cast<int>(text.size()));
    }

    void press(Key key) { recorder.keys().push(key); }

    // The bounce speed the next draw gives, without using the draw up.
    static Real next_bounce_speed() {
        // The generator's state is shared by all the services, so it is saved here and put back
        // below. Without that the game would draw the number after this one, and the predicted
        // speed would be wrong.
        const std::uint32_t state = services::random_state();
        // A draw below 1 gives a whole speed from 1 to 5: 0.5 * 5 is 2.5, the floor is 2, and the
        // speed is 3.
        const Real speed = static_cast<Real>(
            services::floor_value(static_cast<double>(services::random_unit()) * 5.0) + 1.0);
        services::set_random_state(state);
        return speed;
    }

    RecordingPlatform recorder;
    game::Game game;
    // Refers into game, so it must be declared after it; members are initialised in the order of
    // their declarations.
    GameState& game_state = game.state;
};

// --- Start-up and title -------------------------------------------------------------------

TEST_F(GameTest, TitleScreenShowsTheTitleAboveTheFinishedBall) {
    EXPECT_THROW(game::play(game), services::ProgramEnded); // no key ever ends the title
    // One wait in all: the program ended inside the title's wait and never reached a point.
    ASSERT_EQ(recorder.at_waits.size(), 1u);
    const Pixels title_screen = recorder.at_waits[0];

    EXPECT_EQ(square_at(title_screen, 320, 240), expected_ball());
    const GameState& g = game_state;
    EXPECT_EQ(g.ball_x, 320);
    EXPECT_EQ(g.ball_y, 240);
    EXPECT_EQ(g.left_paddle_y, 240);
    EXPECT_EQ(g.right_paddle_y, 240);
    EXPECT_EQ(g.paddle_step, 50);
    EXPECT_EQ(g.paddle_half_height, 50);
    EXPECT_EQ(g.ball_radius, 10);
    EXPECT_EQ(g.frame_delay, 5000);
    // Still 0 because the serve comes only after the title has been left.
    EXPECT_EQ(g.ball_dx, 0);
    EXPECT_EQ(g.left_score, 0);
    EXPECT_EQ(g.right_score, 0);

    // Beside the ball only the title's cells, row 11 columns 33 to 49, are drawn.
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            // The ball's square is 21 pixels wide, 310 to 330 across and 230 to 250 down. Its
            // pixels were compared above, so they are left out here.
            const bool in_ball = std::abs(x - 320) <= 10 && std::abs(y - 240) <= 10;
            const bool in_title = y >= 160 && y < 176 && x >= 256 && x < 392;
            if (!in_ball && !in_title) {
                ASSERT_EQ(at(title_screen, x, y), BLACK) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(cells(title_screen, 11, 33, 17), printed(11, 33, "Z U B I - K L O T"));
}

TEST_F(GameTest, BallImageIsTheCapturedSquareInPlaneLayout) {
    EXPECT_THROW(game::play(game), services::ProgramEnded);
    std::array<std::uint8_t, 2004> bytes{};
    // The image is copied out as raw bytes because the layout under test is one of bytes, whatever
    // element type the state stores it in.
    std::memcpy(bytes.data(), game_state.ball_image.data(), bytes.size());
    // Two 16-bit numbers, low byte first, give the two sides of the square. Both are 21, so this
    // can't tell which side comes first.
    EXPECT_EQ(bytes[0], 21);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 21);
    EXPECT_EQ(bytes[3], 0);
    for (int row = 0; row < 21; ++row) {
        for (int i = 0; i < 21; ++i) {
            int colour = 0;
            for (int plane = 0; plane < 4; ++plane) {
                // After the 4 header bytes each row takes 12 bytes: four planes of 3 bytes, as 21
                // bits round up to 24. Row 2, plane 1, pixel 10 is in byte 4 + 24 + 3 + 1 = 32.
                const std::uint8_t byte = bytes[4 + row * 12 + plane * 3 + i / 8];
                // The leftmost pixel is the highest bit of its byte, and plane 0 gives the lowest
                // bit of the colour. Red, 4, is set in plane 2 alone; white, 15, in all four.
                colour |= ((byte >> (7 - i % 8)) & 1) << plane;
            }
            ASSERT_EQ(colour, colour_of(BALL_ROWS[row][i])) << "row " << row << " pixel " << i;
        }
    }
    // The loops above read 4 + 21 * 12 = 256 bytes; what lies beyond the block must have stayed
    // zero.
    for (std::size_t i = services::image_block_size(21, 21); i < bytes.size(); ++i) {
        ASSERT_EQ(bytes[i], 0) << i; // the rest of the storage is not the block's
    }
}

TEST_F(GameTest, FirstFrameDrawsCourtScoresAndBallAfterTheTitle) {
    recorder.key_downs.push_back({}); // Shift: ends the title, queues nothing
    // Frames count from 0 here, so Escape ends the second frame. The first one is played whole,
    // and its picture is taken when the second polls for keys.
    recorder.keys_at_frame.push_back({1, KEY_ESCAPE});
    EXPECT_THROW(game::play(game), services::ProgramEnded);
    ASSERT_GE(recorder.at_frames.size(), 2u);
    const Pixels first_frame = recorder.at_frames[1];
    const Pixels before_first_frame = recorder.at_frames[0];

    // The second clear took the title and the sprite away; only the paddles stand.
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        // A paddle reaches 50 rows to either side of its centre: 240 gives 190 to 290, both ends
        // included.
        const std::uint8_t paddle = y >= 190 && y <= 290 ? BLUE : BLACK;
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            const bool paddle_column = x <= 1 || x >= 638;
            ASSERT_EQ(at(before_first_frame, x, y), paddle_column ? paddle : BLACK);
        }
    }
    const GameState& g = game_state;
    // The serve's direction is random, so only the distance is known: exactly one move from the
    // centre, because Escape stopped the second frame before its move.
    EXPECT_EQ(std::abs(g.ball_x - 320), std::abs(g.ball_dx));
    EXPECT_EQ(square_at(first_frame, static_cast<int>(g.ball_x), static_cast<int>(g.ball_y)),
              expected_ball());
    // The scores were never assigned and show 0.
    EXPECT_EQ(cells(first_frame, 1, 5, 3), printed(1, 5, " 0 "));
    EXPECT_EQ(cells(first_frame, 1, 72, 3), printed(1, 72, " 0 "));
}

// One way of leaving the title: the keys around the wait, and the state the game has when Escape
// finally ends it.
struct KeyLeavingTitle {
    const char* name;
    std::vector<Key> queued_before; // keys already queued when the title's wait begins
    Key ending_key;
    // Empty where Escape is already among the queued keys or is the ending key, so that the run
    // ends without another one.
    std::optional<std::uint64_t> escape_at_frame;
    Real left_paddle_y;
    Real frame_delay;
    // Counts the frame that Escape cut short as well.
    std::uint64_t frames;
};

// GoogleTest finds this by the argument's type and prints the case's name in a failure instead of
// its raw bytes.
void PrintTo(const KeyLeavingTitle& c, std::ostream* out) {
    *out << c.name;
}

class KeyLeavingTitleTest : public GameTest,
                            public ::testing::WithParamInterface<KeyLeavingTitle> {};

TEST_P(KeyLeavingTitleTest, IsReadByTheFirstFramesAfterQueuedKeys) {
    const KeyLeavingTitle& c = GetParam();
    for (Key key : c.queued_before) {
        press(key);
    }
    // The platform hands this key over during the title's wait, after the keys above are already
    // in the queue.
    recorder.key_downs.push_back({c.ending_key});
    if (c.escape_at_frame) {
        recorder.keys_at_frame.push_back({*c.escape_at_frame, KEY_ESCAPE});
    }
    EXPECT_THROW(game::play(game), services::ProgramEnded);
    EXPECT_EQ(recorder.frames(), c.frames);
    EXPECT_EQ(game_state.left_paddle_y, c.left_paddle_y);
    EXPECT_EQ(game_state.frame_delay, c.frame_delay);
}

// Each frame reads one key. In queued_keys_first, z moves the paddle from 240 to 290, minus raises
// the delay from 5000 to 6000, and the Escape that ended the wait is read in frame 3. In
// queued_escape_first the game ends before it ever reads the a, so the paddle stays at 240.
INSTANTIATE_TEST_SUITE_P(
    Game, KeyLeavingTitleTest,
    ::testing::Values(
        KeyLeavingTitle{"a_moves_left_paddle", {}, KEY_A, 1, 190, 5000, 2},
        KeyLeavingTitle{"plus_speeds_up", {}, KEY_PLUS, 1, 240, 4000, 2},
        KeyLeavingTitle{"escape_ends_first_frame", {}, KEY_ESCAPE, {}, 240, 5000, 1},
        // Keys typed before the wait are read first, the one that ended it last.
        KeyLeavingTitle{"queued_keys_first", {KEY_Z, KEY_MINUS}, KEY_ESCAPE, {}, 290, 6000, 3},
        KeyLeavingTitle{"queued_escape_first", {KEY_ESCAPE}, KEY_A, {}, 240, 5000, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(GameTest, EscapeLeavingTheTitleEndsBeforeTheBallMoves) {
    recorder.key_downs.push_back({KEY_ESCAPE});
    EXPECT_THROW(game::play(game), services::ProgramEnded);
    EXPECT_EQ(game_state.ball_x, 320);
    // The fixture starts from a zeroed state, so 0 means that the frame never stored the ball's
    // old place.
    EXPECT_EQ(game_state.old_ball_x, 0); // step 4 of the frame never ran
    EXPECT_EQ(game_state.idle_count, 0);
    EXPECT_EQ(game_state.key_text, std::string(1, '\x1b'));
}

// --- Serve ---------------------------------------------------------------------------------

TEST_F(GameTest, ServeDrawsSpeedsThenSignsFromTheNextFourDraws) {
    for (std::uint32_t state : {0u, 1u, 0x58F500u, 0x123456u, 0xFFFFFFu, 0x800000u}) {
        services::set_random_state(state);
        // The four numbers are taken first and the generator is then set back, so the serve under
        // test sees the very same ones.
        std::array<double, 4> draws{};
        for (double& d : draws) {
            d = static_cast<double>(services::random_unit());
        }
        const std::uint32_t after = services::random_state();
        // Speeds are whole numbers from 1 to 3: a draw of 0.5 gives 1.5, the floor 1, and a speed
        // of 2.
        Real dx = static_cast<Real>(std::floor(draws[0] * 3) + 1);
        Real dy = static_cast<Real>(std::floor(draws[1] * 3) + 1);
        // A draw of one half or more turns the direction round. Both signs are drawn after both
        // speeds, so swapping any two draws in the serve would show up for some of these states.
        dx = std::floor(draws[2] * 2) == 1 ? -dx : dx;
        dy = std::floor(draws[3] * 2) == 1 ? -dy : dy;

        services::set_random_state(state);
        // A place far from the centre, so that the serve has to move the ball back itself.
        game_state.ball_x = 12;
        game_state.ball_y = 469;
        game::serve_ball(game_state);
        EXPECT_EQ(game_state.ball_x, 320);
        EXPECT_EQ(game_state.ball_y, 240);
        EXPECT_EQ(game_state.ball_dx, dx) << state;
        EXPECT_EQ(game_state.ball_dy, dy) << state;
        // The same state as after four draws here: the serve used no more and no fewer.
        EXPECT_EQ(services::random_state(), after);
    }
}

TEST_F(GameTest, ServeSpeedsAreOneToThreeInEitherDirection) {
    // Indexed by speed + 3, which maps -3 to 3 onto 0 to 6. Row and column 3 stay empty, because a
    // speed of 0 is refused below.
    std::array<std::array<int, 7>, 7> seen{};
    int right = 0;
    int down = 0;
    constexpr int SERVES = 6000;
    for (int i = 0; i < SERVES; ++i) {
        game::serve_ball(game_state);
        const int dx = static_cast<int>(game_state.ball_dx);
        const int dy = static_cast<int>(game_state.ball_dy);
        // The conversion to int drops any fraction, so the last comparison is what proves the
        // speed whole.
        ASSERT_TRUE(dx != 0 && std::abs(dx) <= 3 && game_state.ball_dx == dx) << dx;
        ASSERT_TRUE(dy != 0 && std::abs(dy) <= 3 && game_state.ball_dy == dy) << dy;
        ++seen[dx + 3][dy + 3];
        right += dx > 0;
        down += dy > 0;
    }
    // There are 36 pairs of speeds, and 6000 serves give each about 167 chances, so a pair that
    // never turns up points to a broken draw and not to bad luck.
    for (int dx : {-3, -2, -1, 1, 2, 3}) {
        for (int dy : {-3, -2, -1, 1, 2, 3}) {
            EXPECT_GT(seen[dx + 3][dy + 3], 0) << dx << "," << dy;
        }
    }
    // Half of the serves should go each way: 3000, give or take 300.
    EXPECT_NEAR(right, SERVES / 2, SERVES / 20);
    EXPECT_NEAR(down, SERVES / 2, SERVES / 20);
}

// --- Walls and paddle lines ----------------------------------------------------------------

struct WallCase {
    const char* name;
    Real ball_y;
    Real dy;
    Real expected_y;
    int new_direction; // +1 a new speed downwards, -1 upwards, 0 the old speed kept
};

void PrintTo(const WallCase& c, std::ostream* out) {
    *out << c.name;
}

class WallTest : public GameTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(WallTest, BallOnTheEdgeGetsANewSpeedAwayFromIt) {
    const WallCase& c = GetParam();
    start_court(1, c.dy);
    game_state.ball_y = c.ball_y;
    // Looked up before the frame runs, while the generator still stands at the draw that the
    // bounce will use.
    const Real speed = next_bounce_speed();
    EXPECT_EQ(game::play_frame(game_state), FrameEnd::next_frame);
    EXPECT_EQ(game_state.ball_y, c.expected_y);
    // The bounce ignores the old speed's size: the new one is the drawn speed, pointed away from
    // the wall.
    EXPECT_EQ(game_state.ball_dy, c.new_direction == 0 ? c.dy : c.new_direction * speed);
    EXPECT_EQ(game_state.ball_dx, 1); // a wall changes only the vertical speed
    EXPECT_EQ(game_state.ball_x, 321);
}

// The ball's centre stays within rows 10 and 469, and both limits count as touching. From 12 a
// move of -5 gives 7, which is put back to 10; from 15 it lands on 10 and bounces too; from 16 it
// stops at 11 and keeps its speed. At the bottom, 464 + 5 touches 469 and 463 + 5 does not.
INSTANTIATE_TEST_SUITE_P(Game, WallTest,
                         ::testing::Values(WallCase{"past_top", 12, -5, 10, +1},
                                           WallCase{"onto_top", 15, -5, 10, +1},
                                           WallCase{"short_of_top", 16, -5, 11, 0},
                                           WallCase{"past_bottom", 467, 5, 469, -1},
                                           WallCase{"onto_bottom", 464, 5, 469, -1},
                                           WallCase{"short_of_bottom", 463, 5, 468, 0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Every way the ball can move, the frame leaves the court black but for the ball's new
// square: the erase box covers the whole old square, its last column and row included.
TEST_F(GameTest, AMovingBallLeavesNoTrailInAnyDirection) {
    for (const Real dx : {-3, -1, 1, 3}) {
        for (const Real dy : {-2, 0, 2}) {
            SCOPED_TRACE(::testing::Message() << "dx " << dx << ", dy " << dy);
            services::clear_screen(-1); // the sprite is built on a black screen
            start_court(dx, dy);
            // Successive squares overlap at these speeds, so a wrong erase box would leave a strip
            // of an earlier square beside the newest one.
            for (int frame = 0; frame < 3; ++frame) {
                ASSERT_EQ(game::play_frame(game_state), FrameEnd::next_frame);
            }
            const Pixels screen = recorder.screen().pixels();
            const int x = static_cast<int>(game_state.ball_x);
            const int y = static_cast<int>(game_state.ball_y);
            ASSERT_EQ(square_at(screen, x, y), expected_ball());
            for (int py = 16; py < platform::SCREEN_HEIGHT; ++py) { // below the score row
                for (int px = 2; px < 638; ++px) {                  // between the paddles
                    if (std::abs(px - x) > 10 || std::abs(py - y) > 10) {
                        ASSERT_EQ(at(screen, px, py), BLACK) << px << "," << py;
                    }
                }
            }
        }
    }
}

// A ball whose move ends exactly on a paddle's line is played there, as one past it is.
TEST_F(GameTest, ABallLandingExactlyOnALineIsReturnedOrScored) {
    struct Case {
        Side side;
        Real paddle_y;
        bool returned;
    };
    // The ball flies level at row 240. A paddle at 240 meets it; one at 100 or 380 is 140 rows
    // away, well outside its reach.
    for (const Case& c : {Case{Side::left, 240, true}, Case{Side::left, 100, false},
                          Case{Side::right, 240, true}, Case{Side::right, 380, false}}) {
        const bool left = c.side == Side::left;
        SCOPED_TRACE(::testing::Message() << (left ? "left" : "right") << " " << c.returned);
        services::clear_screen(-1);
        start_court(left ? -4 : 4, 0);
        GameState& g = game_state;
        g.ball_x = left ? 16 : 623; // one move of 4 onto the line, 12 or 627
        (left ? g.left_paddle_y : g.right_paddle_y) = c.paddle_y;
        const Real speed = next_bounce_speed();
        const FrameEnd end = game::play_frame(game_state);
        EXPECT_EQ(g.ball_x, left ? 12 : 627);
        EXPECT_EQ(end, c.returned ? FrameEnd::next_frame : FrameEnd::point_scored);
        if (c.returned) {
            // The return takes a newly drawn speed, not the old 4, and always points away from the
            // paddle that played the ball.
            EXPECT_EQ(g.ball_dx, left ? speed : -speed);
        } else {
            // The point goes to the side opposite the miss.
            EXPECT_EQ(left ? g.right_score : g.left_score, 1);
        }
    }
}

// A ball about to cross one paddle's line, with the paddle's place, a key for that frame if there
// is one, and the result.
struct LineCase {
    const char* name;
    Side side;
    Real paddle_y;
    std::optional<Key> key;
    Real ball_y;
    bool returned;
    Real paddle_after; // after the frame: clamped on a return, as the key left it on a miss
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class PaddleLineTest : public GameTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PaddleLineTest, BallWithinSixtyRowsOfThePaddleIsReturned) {
    const LineCase& c = GetParam();
    const bool left = c.side == Side::left;
    // No vertical speed, so the row the case gives is the row that is tested at the line.
    start_court(left ? -4 : 4, 0);
    GameState& g = game_state;
    // One move carries the ball past the line, 15 - 4 = 11 or 624 + 4 = 628; the frame must put it
    // back to 12 or 627.
    g.ball_x = left ? 15 : 624;
    g.ball_y = c.ball_y;
    (left ? g.left_paddle_y : g.right_paddle_y) = c.paddle_y;
    if (c.key) {
        press(*c.key);
    }
    const Real speed = next_bounce_speed();

    const FrameEnd end = game::play_frame(game_state);

    EXPECT_EQ(g.ball_x, left ? 12 : 627);
    EXPECT_EQ(g.ball_y, c.ball_y);
    EXPECT_EQ(g.ball_dy, 0);
    // This separates the two outcomes: a miss leaves the frame before the clamp, so a paddle
    // pushed off the court stays there until a later frame.
    EXPECT_EQ(left ? g.left_paddle_y : g.right_paddle_y, c.paddle_after);
    if (c.returned) {
        EXPECT_EQ(end, FrameEnd::next_frame);
        EXPECT_EQ(g.ball_dx, left ? speed : -speed);
        EXPECT_EQ(g.left_score + g.right_score, 0);
    } else {
        EXPECT_EQ(end, FrameEnd::point_scored);
        EXPECT_EQ(g.left_score, left ? 0 : 1);
        EXPECT_EQ(g.right_score, left ? 1 : 0);
        // The rest of the frame is skipped: no scores, no ball, no idle count.
        const Pixels& screen = recorder.screen().pixels();
        // The court began black and without paddles, so one coloured pixel would mean that the
        // frame went on drawing after the miss.
        EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](auto p) { return p == 0; }));
        // Still the value of a fresh state, which shows that the frame never got as far as its
        // idle loop.
        EXPECT_EQ(g.idle_limit, 0);
    }
}

// The reach of 60 is the paddle's half height, 50, plus the ball's radius, 10. A paddle at 200
// returns rows 140 to 260 and misses 139 and 261. At the bottom, down takes 440 to 490, whose
// reach begins at 430: that row is returned and the paddle clamped back to 440, while 429 is
// missed and the paddle stays at 490.
INSTANTIATE_TEST_SUITE_P(
    Game, PaddleLineTest,
    ::testing::Values(
        LineCase{"left_top_end", Side::left, 200, {}, 140, true, 200},
        LineCase{"left_bottom_end", Side::left, 200, {}, 260, true, 200},
        LineCase{"left_above_reach", Side::left, 200, {}, 139, false, 200},
        LineCase{"left_below_reach", Side::left, 200, {}, 261, false, 200},
        LineCase{"right_top_end", Side::right, 300, {}, 240, true, 300},
        LineCase{"right_bottom_end", Side::right, 300, {}, 360, true, 300},
        LineCase{"right_above_reach", Side::right, 300, {}, 239, false, 300},
        LineCase{"right_below_reach", Side::right, 300, {}, 361, false, 300},
        // The key's move counts before the clamp: "a" at 40 tests against -10.
        LineCase{"a_at_top_reaches_50", Side::left, 40, KEY_A, 50, true, 40},
        LineCase{"a_at_top_misses_51", Side::left, 40, KEY_A, 51, false, -10},
        LineCase{"down_at_bottom_reaches_430", Side::right, 440, KEY_DOWN, 430, true, 440},
        LineCase{"down_at_bottom_misses_429", Side::right, 440, KEY_DOWN, 429, false, 490}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- Keys and paddles ----------------------------------------------------------------------

struct KeyCase {
    // One key pressed in one frame, with both paddles and the delay around it; the delay always
    // starts at the court's 5000.
    const char* name;
    std::optional<Key> key;
    Real left_before;
    Real right_before;
    Real left_after;
    Real right_after;
    Real frame_delay_after;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyTableTest : public GameTest, public ::testing::WithParamInterface<KeyCase> {};

// Rows of one paddle column after the frame: untouched (MARK) unless the centre moved.
void expect_paddle_column(const Pixels& screen, int x, Real before, Real after) {
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        // MARK surviving means that the game drew nothing on this row.
        std::uint8_t expected = MARK;
        if (before != after) {
            // The new place is asked first because the two overlap. A move from 240 to 190 leaves
            // rows 140 to 240 blue, turns 241 to 290 black and does not touch the rest.
            expected = std::abs(y - after) <= 50 ? BLUE : std::abs(y - before) <= 50 ? BLACK : MARK;
        }
        ASSERT_EQ(screen[static_cast<std::size_t>(y) * platform::SCREEN_WIDTH + x], expected)
            << "x " << x << " y " << y;
    }
}

TEST_P(KeyTableTest, KeyActsAndAMovedPaddleIsRedrawn) {
    const KeyCase& c = GetParam();
    start_court();
    game_state.left_paddle_y = c.left_before;
    game_state.right_paddle_y = c.right_before;
    // All four paddle columns are painted with a colour the game does not use, so that any drawing
    // there can be seen, even black on what would have been black.
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x : {0, 1, 638, 639}) {
            recorder.screen().set_pixel(x, y, MARK);
        }
    }
    if (c.key) {
        press(*c.key);
    }
    EXPECT_EQ(game::play_frame(game_state), FrameEnd::next_frame);
    EXPECT_EQ(game_state.left_paddle_y, c.left_after);
    EXPECT_EQ(game_state.right_paddle_y, c.right_after);
    EXPECT_EQ(game_state.frame_delay, c.frame_delay_after);
    // The old places are stored before the key acts; the redraw compares against them.
    EXPECT_EQ(game_state.old_left_paddle_y, c.left_before);
    EXPECT_EQ(game_state.old_right_paddle_y, c.right_before);
    const Pixels& screen = recorder.screen().pixels();
    for (int x : {0, 1}) {
        expect_paddle_column(screen, x, c.left_before, c.left_after);
    }
    for (int x : {638, 639}) {
        expect_paddle_column(screen, x, c.right_before, c.right_after);
    }
}

// A paddle step is 50 rows and a delay step 1000. Paddle centres stay between 40 and 440: a at 60
// goes to 10 and is set to 40, down at 420 goes to 470 and is set to 440. A paddle already at its
// limit ends where it began, so its columns must keep MARK.
INSTANTIATE_TEST_SUITE_P(
    Game, KeyTableTest,
    ::testing::Values(KeyCase{"plus", KEY_PLUS, 240, 240, 240, 240, 4000},
                      KeyCase{"minus", KEY_MINUS, 240, 240, 240, 240, 6000},
                      KeyCase{"a", KEY_A, 240, 240, 190, 240, 5000},
                      KeyCase{"z", KEY_Z, 240, 240, 290, 240, 5000},
                      KeyCase{"up", KEY_UP, 240, 240, 240, 190, 5000},
                      KeyCase{"down", KEY_DOWN, 240, 240, 240, 290, 5000},
                      KeyCase{"shift_a", KEY_SHIFT_A, 240, 240, 240, 240, 5000},
                      KeyCase{"shift_z", KEY_SHIFT_Z, 240, 240, 240, 240, 5000},
                      KeyCase{"other_key", KEY_Q, 240, 240, 240, 240, 5000},
                      KeyCase{"no_key", {}, 240, 240, 240, 240, 5000},
                      // Pushed past a limit, clamped back in the same frame: not redrawn.
                      KeyCase{"a_at_top", KEY_A, 40, 240, 40, 240, 5000},
                      KeyCase{"z_at_bottom", KEY_Z, 440, 240, 440, 240, 5000},
                      KeyCase{"up_at_top", KEY_UP, 240, 40, 240, 40, 5000},
                      KeyCase{"down_at_bottom", KEY_DOWN, 240, 440, 240, 440, 5000},
                      // Part of the way to the limit: the clamp stops it there.
                      KeyCase{"a_near_top", KEY_A, 60, 240, 40, 240, 5000},
                      KeyCase{"down_near_bottom", KEY_DOWN, 240, 420, 240, 440, 5000}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(GameTest, OneKeyActsPerFrameInTheOrderTyped) {
    start_court();
    press(KEY_A);
    press(KEY_Z);
    press(KEY_PLUS);
    // The left paddle and the delay after each frame. Three keys are queued for four frames: the
    // fourth finds no key and must change nothing.
    const std::array<std::pair<Real, Real>, 4> after{
        {{190, 5000}, {240, 5000}, {240, 4000}, {240, 4000}}};
    for (const auto& [left, delay] : after) {
        EXPECT_EQ(game::play_frame(game_state), FrameEnd::next_frame);
        EXPECT_EQ(game_state.left_paddle_y, left);
        EXPECT_EQ(game_state.frame_delay, delay);
    }
    EXPECT_TRUE(recorder.keys().empty());
}

TEST_F(GameTest, PlusPastZeroThenAsManyMinusComeBack) {
    // The ball flies level at one pixel a frame and gets only from 320 to 334 in these 14 frames,
    // so no wall or paddle line interferes.
    start_court(1, 0);
    std::vector<Real> limits;
    std::vector<Real> counts;
    for (Key key : {KEY_PLUS, KEY_PLUS, KEY_PLUS, KEY_PLUS, KEY_PLUS, KEY_PLUS, KEY_PLUS, KEY_MINUS,
                    KEY_MINUS, KEY_MINUS, KEY_MINUS, KEY_MINUS, KEY_MINUS, KEY_MINUS}) {
        press(key);
        EXPECT_EQ(game::play_frame(game_state), FrameEnd::next_frame);
        limits.push_back(game_state.idle_limit);
        counts.push_back(game_state.idle_count);
    }
    // The limit is the frame delay after that frame's key. It is not held at zero, so seven minus
    // keys undo seven plus keys exactly.
    const std::vector<Real> expected_limits{4000,  3000, 2000, 1000, 0,    -1000, -2000,
                                            -1000, 0,    1000, 2000, 3000, 4000,  5000};
    // The count runs from 0 until it passes the limit: 4000 ends at 4001, and 0 still takes one
    // step. A limit below zero takes none, and the count stays 0.
    const std::vector<Real> expected_counts{4001, 3001, 2001, 1001, 1,    0,    0,
                                            0,    1,    1001, 2001, 3001, 4001, 5001};
    EXPECT_EQ(limits, expected_limits);
    EXPECT_EQ(counts, expected_counts);
    std::vector<double> expected_time;
    for (std::uint64_t steps :
         {4001, 3001, 2001, 1001, 1, 0, 0, 0, 1, 1001, 2001, 3001, 4001, 5001}) {
        expected_time.push_back(services::frame_seconds(steps, services::FULL_SPEED_PERCENT));
    }
    // Exact equality is fair because both sides come from the same conversion. It also shows that
    // every frame lets time pass once, even one of zero steps.
    EXPECT_EQ(recorder.time_passes, expected_time);
}

TEST_F(GameTest, EscapeEndsTheFrameBeforeAnythingElseHappens) {
    start_court(3, 3);
    GameState& g = game_state;
    // Values that no frame would store by itself, so any write to these fields before the
    // exception would show.
    g.old_ball_x = -7;
    g.old_ball_y = -7;
    g.idle_count = -7;
    press(KEY_ESCAPE);
    const std::uint32_t state = services::random_state();
    EXPECT_THROW(game::play_frame(game_state), services::ProgramEnded);
    EXPECT_EQ(g.key_text, std::string(1, '\x1b'));
    EXPECT_EQ(g.ball_x, 320);
    EXPECT_EQ(g.ball_y, 240);
    EXPECT_EQ(g.old_ball_x, -7);
    EXPECT_EQ(g.old_ball_y, -7);
    EXPECT_EQ(g.idle_count, -7);
    // An unchanged generator proves that nothing was drawn.
    EXPECT_EQ(services::random_state(), state);
}

// --- Point scored --------------------------------------------------------------------------

TEST_F(GameTest, PointRedrawsUnclampedPaddlesAndScoresThenServes) {
    start_court(-4, 0);
    GameState& g = game_state;
    // One move of -4 takes the ball over the left line. Row 300 is far below what the pushed-up
    // paddle can reach, which from -10 ends at row 50.
    g.ball_x = 15;
    g.ball_y = 300;
    g.left_paddle_y = 40;
    // Two digits make the printed score one cell wider, four cells in place of three.
    g.left_score = 12;
    press(KEY_A); // the left paddle goes to -10 and misses the ball at 300
    // Ends the wait after the point; without it the wait would throw, as it does at the title, and
    // the serve would never come.
    recorder.key_downs.push_back({});
    ASSERT_EQ(game::play_frame(game_state), FrameEnd::point_scored);
    // The whole screen is marked so that any pixel the point's redraw fails to clear or paint is
    // caught.
    recorder.screen().fill_all(MARK);
    const std::uint32_t state = services::random_state();
    game::score_point(game_state);
    const std::uint32_t after_serve = services::random_state();

    ASSERT_EQ(recorder.at_waits.size(), 1u);
    EXPECT_EQ(recorder.bells_at_waits[0], 1); // the bell before the wait
    EXPECT_EQ(recorder.last_wait_ticks, 0u);
    const Pixels shown = recorder.at_waits[0];
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            // The cells of " 12 " from column 5, x 32 to 63, and of " 1 " from column 72, x 568 to
            // 591. They are compared with printed text at the end.
            const bool score_cell = y < 16 && ((x >= 32 && x < 64) || (x >= 568 && x < 592));
            if (score_cell) {
                continue;
            }
            std::uint8_t expected = BLACK;
            if (x <= 1 && y <= 40) {
                expected = BLUE; // centred at -10: rows 0 to 40
            } else if (x >= 638 && y >= 190 && y <= 290) {
                expected = BLUE;
            }
            ASSERT_EQ(at(shown, x, y), expected) << x << "," << y;
        }
    }
    // The serve follows the wait; nothing of the ball is drawn yet.
    EXPECT_EQ(g.ball_x, 320);
    EXPECT_EQ(g.ball_y, 240);
    // The screen is the same as when the wait began, so the serve changed the state alone.
    EXPECT_TRUE(recorder.screen().pixels() == shown);
    EXPECT_NE(g.ball_dx, 0);
    EXPECT_NE(g.ball_dy, 0);
    // Replays four draws from the state before the point and compares where the generator ends up.
    services::set_random_state(state);
    for (int i = 0; i < 4; ++i) {
        services::random_unit();
    }
    EXPECT_EQ(after_serve, services::random_state()); // the serve's four draws, no more
    EXPECT_EQ(g.left_paddle_y, -10);

    // The next frame clamps the paddle to 40 and redraws it: erased at -10, drawn at 40.
    EXPECT_EQ(game::play_frame(game_state), FrameEnd::next_frame);
    EXPECT_EQ(g.left_paddle_y, 40);
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        // Centred at 40 the paddle would cover rows -10 to 90; what is left on the screen is 0 to
        // 90.
        ASSERT_EQ(recorder.screen().pixel(0, y), y <= 90 ? BLUE : BLACK) << y;
    }

    // These come last because printing the expected text wipes the live screen; shown is a copy.
    EXPECT_EQ(cells(shown, 1, 5, 4), printed(1, 5, " 12 "));
    EXPECT_EQ(cells(shown, 1, 72, 3), printed(1, 72, " 1 "));
}

TEST_F(GameTest, MissAtTheRightCountsForTheLeftPlayer) {
    start_court(4, 0);
    GameState& g = game_state;
    g.ball_x = 624;
    g.ball_y = 100;
    // Already at the lowest place, so the key pushes it off the court to 490, and the miss keeps
    // it there.
    g.right_paddle_y = 440;
    press(KEY_DOWN); // to 490, which misses the ball at 100 and is drawn there
    recorder.key_downs.push_back({});
    ASSERT_EQ(game::play_frame(game_state), FrameEnd::point_scored);
    game::score_point(game_state);
    EXPECT_EQ(g.left_score, 1);
    EXPECT_EQ(g.right_score, 0);
    const Pixels shown = recorder.at_waits.at(0);
    for (int y = 16; y < platform::SCREEN_HEIGHT; ++y) {
        // Rows 440 to 540 in full, cut off at the bottom of the screen.
        ASSERT_EQ(at(shown, 639, y), y >= 440 ? BLUE : BLACK) << y; // centred at 490
    }
    EXPECT_EQ(cells(shown, 1, 5, 3), printed(1, 5, " 1 "));
    EXPECT_EQ(cells(shown, 1, 72, 3), printed(1, 72, " 0 "));
}

TEST_F(GameTest, BallUnderTheScoreRowEndsEveryFrameWhole) {
    start_court(0, -2);
    // The ball's square covers x 34 to 54, inside the three score cells, which span x 32 to 55.
    game_state.ball_x = 44; // over the cells of the left score
    // Three moves of -2 pass 22 and 20 and end at 18, where the square's top row is 8: the lower
    // half of the score row.
    game_state.ball_y = 24;
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(game::play_frame(game_state), FrameEnd::next_frame);
    }
    ASSERT_EQ(game_state.ball_y, 18);
    const Pixels screen = recorder.screen().pixels();
    EXPECT_EQ(square_at(screen, 44, 18), expected_ball());
    for (int x = 34; x <= 54; ++x) {
        // The squares drawn at 22 and 20 reached down to rows 32 and 30; the one at 18 ends at row
        // 28.
        for (int y = 29; y <= 34; ++y) {
            ASSERT_EQ(at(screen, x, y), BLACK) << x << "," << y; // the older squares erased
        }
    }
    // Once the ball's square has left the row, the next print makes the score whole again.
    game_state.ball_dy = 5;
    // The ball goes to 23, 28 and 33. From 28 on its square starts at row 18 or lower, clear of
    // the 16 score rows, so the last frame's print is not covered again.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(game::play_frame(game_state), FrameEnd::next_frame);
    }
    // Copied before the expected score is printed, since printing clears the screen.
    const auto whole = cells(recorder.screen().pixels(), 1, 5, 3);
    const auto score = printed(1, 5, " 0 ");
    EXPECT_EQ(whole, score);
    // While the ball stood in the row, the score cells outside its square were as printed.
    for (int y = 0; y < 16; ++y) {
        for (int x = 32; x < 56; ++x) {
            // The earlier snapshot, with the ball at row 18: its square takes x 34 to 54 from row
            // 8 down, and what lies outside that must match the print.
            if (x < 34 || x > 54 || y < 8) {
                // The cells come back row by row, three of 8 pixels each, so a row holds 24 values
                // and x 32 is the first.
                ASSERT_EQ(at(screen, x, y), score[static_cast<std::size_t>(y * 24 + x - 32)])
                    << x << "," << y;
            }
        }
    }
}

// --- Idle count ----------------------------------------------------------------------------

struct IdleCase {
    // A limit with the number of steps the loop takes and the count it stops at. The two differ
    // once the count can no longer grow.
    Real limit;
    std::uint64_t steps;
    Real final_count;
};

// Nine digits tell any two single-precision values apart. With the default six, 16777215 and
// 16777216 would print alike.
void PrintTo(const IdleCase& c, std::ostream* out) {
    *out << std::setprecision(9) << "limit " << c.limit << ", " << c.steps << " steps, count "
         << c.final_count;
}

class IdleCountTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleCountTest, CountsAsTheRealLoopAndAlwaysEnds) {
    const IdleCase& c = GetParam();
    const game::IdleCount count = game::count_idle_steps(c.limit);
    EXPECT_EQ(count.steps, c.steps);
    EXPECT_EQ(count.final_count, c.final_count);
}

constexpr Real INF = std::numeric_limits<Real>::infinity();

// Single precision holds every whole number up to 16777216, but adding 1 to that gives 16777216
// again, so a plain loop with such a limit would never end. Any limit from there up, infinity
// included, therefore gives 16777217 steps and a count that stays at 16777216. A limit of 16777215
// is the largest that the count still passes. NaN fails every comparison, so like a negative limit
// it takes no step, while -0.0 equals 0 and takes one.
INSTANTIATE_TEST_SUITE_P(Game, IdleCountTest,
                         ::testing::Values(IdleCase{5000, 5001, 5001}, IdleCase{0, 1, 1},
                                           IdleCase{-0.0f, 1, 1}, IdleCase{-1, 0, 0},
                                           IdleCase{-1000, 0, 0}, IdleCase{0.5f, 1, 1},
                                           IdleCase{16777215, 16777216, 16777216},
                                           IdleCase{16777216, 16777217, 16777216},
                                           IdleCase{1e9f, 16777217, 16777216},
                                           IdleCase{INF, 16777217, 16777216}, IdleCase{-INF, 0, 0},
                                           IdleCase{std::numeric_limits<Real>::quiet_NaN(), 0, 0}));

// Below the stall the shortcut must agree with the loop itself, step for step.
TEST(IdleCount, AgreesWithTheRealLoop) {
    // All of these lie below 16777216, where the plain loop is sure to end. The fractions check
    // the stop between whole numbers: 4096.5 is passed at 4097.
    for (Real limit : {-2.0f, -0.5f, 1.0f, 2.0f, 999.0f, 4096.5f, 65537.0f, 16777215.0f}) {
        std::uint64_t steps = 0;
        Real count = 0;
        while (count <= limit) {
            // Adds in the game's own number type, so that the comparison covers its rounding as
            // well.
            count = count + Real{1};
            ++steps;
        }
        const game::IdleCount shortcut = game::count_idle_steps(limit);
        EXPECT_EQ(shortcut.steps, steps) << limit;
        EXPECT_EQ(shortcut.final_count, count) << limit;
    }
}

} // namespace
} // namespace klot::testing
