// The window backend: its key pairing, pixel conversion and bell tone on their own, then the
// real program in a virtual X display (Xvfb), driven by real X key events (xdotool) and
// looked at through screenshots of the display (ImageMagick's import).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backends/live/bell_tone.h"
#include "backends/live/key_pairing.h"
#include "backends/sdl/pixel_convert.h"
#include "files/png_file.h"
#include "platform/pc_keys.h"
#include "session/script.h"
#include "support/child_process.h"
#include "support/output_files.h"
#include "support/run_program.h"
#include "support/virtual_display.h"
#include "support/window_session.h"

namespace {

using namespace klot::platform;
using namespace klot::backends;
using namespace klot::session;
using namespace klot::files;
using klot::testing::Child;
using klot::testing::eventually;
using klot::testing::run_tool;
using klot::testing::Spawn;
using klot::testing::TemporaryDirectory;
using namespace std::chrono_literals;

// ---- Key pairing -------------------------------------------------------------------------

struct Step {
    // Each kind stands for one call of KeyPairing, and a step fills in what that call takes and
    // leaves the rest at its defaults.
    enum class Kind { key_down, text, expire, forget } kind;
    KeyDownInfo key{};
    std::string text{};
    // The time given to text and expire; a key_down step carries its time inside key instead.
    std::uint32_t time_ms = 0;
};

// A key that has no entry of its own and leaves it to the text that follows; its scan code is kept
// so that the character can be joined to it.
Step typing_key(std::uint8_t scan, std::uint32_t time_ms = 0) {
    return {Step::Kind::key_down, {EntrySource::text, std::nullopt, scan, 0, time_ms}};
}
// A key that settles its entry without waiting for text. An entry of nullopt is still a press, one
// that puts nothing in the queue.
Step deciding_key(EntrySource source, std::optional<Key> entry, std::uint32_t time_ms = 0) {
    return {Step::Kind::key_down, {source, entry, 0, 0, time_ms}};
}
// The scan code goes in twice because the case can end either way: as the Alt entry itself, such
// as {0, 30}, or as the typed character joined to the physical key, such as '@' with 16. The
// character in own is what tells the two apart.
Step alt_key(Key entry, char32_t own, std::uint32_t time_ms = 0) {
    return {Step::Kind::key_down, {EntrySource::alt_or_text, entry, entry.scan_code, own, time_ms}};
}
// The text is UTF-8 and may hold several characters, as one text event can.
Step typed(std::string text, std::uint32_t time_ms = 0) {
    return {Step::Kind::text, {}, std::move(text), time_ms};
}
Step expire_at(std::uint32_t time_ms) {
    return {Step::Kind::expire, {}, {}, time_ms};
}
Step forget() {
    return {Step::Kind::forget};
}

// The name becomes part of the test's name in GoogleTest, so it must be unique in the list and
// made of letters, digits and underscores.
struct PairingCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<KeyPress> presses;
};

// GoogleTest finds this through the type's namespace when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const PairingCase& c, std::ostream* out) {
    *out << c.name;
}

// The press of a key that gave no entry. It still counts as a press, so the expected lists name it
// where a key went down for nothing.
constexpr KeyPress none{};
KeyPress entry(std::uint8_t char_code, std::uint8_t scan_code) {
    return {Key{char_code, scan_code}};
}

class KeyPairingTest : public ::testing::TestWithParam<PairingCase> {};

// All the steps run before the first press is taken out, so a case checks which presses come and
// in what order, not at which step each was ready. A case about time has to end on the step whose
// effect it wants to see.
TEST_P(KeyPairingTest, GivesOnePressPerKeyDownWithItsEntry) {
    KeyPairing pairing;
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::Kind::key_down:
            pairing.key_down(step.key);
            break;
        case Step::Kind::text:
            pairing.text(step.text, step.time_ms);
            break;
        case Step::Kind::expire:
            pairing.expire(step.time_ms);
            break;
        case Step::Kind::forget:
            pairing.forget();
            break;
        }
    }
    std::vector<KeyPress> presses;
    // A key still waiting for its text is not handed out by next, which is why the case that
    // expires exactly at GRACE_MS expects an empty list.
    while (auto press = pairing.next()) {
        presses.push_back(*press);
    }
    EXPECT_EQ(presses, GetParam().presses);
}

// The grace is inclusive: expiring at GRACE_MS leaves the key waiting, one millisecond more gives
// it up as none. Text with no key near it makes a press of its own with the scan code of its usual
// key: "a" at 0 is too old for key 48 at 200, so it comes out as 'a' with 30, and key 48 ends as
// none. In the same way the second letter of "ab" gets 48. With Alt, the key's own character in
// either case keeps the Alt entry, while another character, as AltGr types, replaces it.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyPairingTest,
    ::testing::Values(
        PairingCase{"text_after_its_key", {typing_key(30), typed("a")}, {entry('a', 30)}},
        // The physical key's scan code stays with what the layout typed on it.
        PairingCase{
            "layout_character_keeps_the_key", {typing_key(21), typed("z")}, {entry('z', 21)}},
        PairingCase{"text_before_its_key", {typed("a", 0), typing_key(30, 5)}, {entry('a', 30)}},
        PairingCase{"text_long_before_a_key",
                    {typed("a", 0), typing_key(48, 200), expire_at(300)},
                    {entry('a', 30), none}},
        PairingCase{"dead_key_then_letter",
                    {typing_key(13, 0), typing_key(18, 10), typed("\xC3\xA9", 10)},
                    {none, entry(130, 18)}},
        PairingCase{"typing_key_without_text_waits_its_grace",
                    {typing_key(30, 0), expire_at(KeyPairing::GRACE_MS)},
                    {}},
        PairingCase{"typing_key_without_text_after_grace",
                    {typing_key(30, 0), expire_at(KeyPairing::GRACE_MS + 1)},
                    {none}},
        PairingCase{
            "escape_decides_at_once", {deciding_key(EntrySource::key, Key{27, 1})}, {entry(27, 1)}},
        PairingCase{"ctrl_key_drops_its_text",
                    {deciding_key(EntrySource::key_over_text, std::nullopt), typed("1")},
                    {none}},
        PairingCase{"ctrl_letter_keeps_its_code",
                    {deciding_key(EntrySource::key_over_text, Key{1, 30}), typed("a", 3)},
                    {entry(1, 30)}},
        PairingCase{"late_text_after_ctrl_is_a_press",
                    {deciding_key(EntrySource::key_over_text, Key{1, 30}, 0), typed("x", 100)},
                    {entry(1, 30), entry('x', 45)}},
        PairingCase{
            "alt_with_its_own_character", {alt_key({0, 30}, U'a'), typed("a")}, {entry(0, 30)}},
        PairingCase{"alt_shift_with_its_own_character",
                    {alt_key({0, 30}, U'a'), typed("A")},
                    {entry(0, 30)}},
        PairingCase{"altgr_types_another_character",
                    {alt_key({0, 16}, U'q'), typed("@")},
                    {entry('@', 16)}},
        PairingCase{
            "alt_key_without_text", {alt_key({0, 30}, U'a', 0), expire_at(100)}, {entry(0, 30)}},
        PairingCase{"next_key_ends_the_wait",
                    {alt_key({0, 30}, U'a', 0), deciding_key(EntrySource::key, std::nullopt, 1)},
                    {entry(0, 30), none}},
        PairingCase{"several_characters_at_once",
                    {typing_key(30), typed("ab")},
                    {entry('a', 30), entry('b', 48)}},
        PairingCase{"character_without_a_pc_code", {typing_key(18), typed("\xE2\x82\xAC")}, {none}},
        PairingCase{"repeats_pair_one_by_one",
                    {typing_key(30, 0), typed("a", 0), typing_key(30, 33), typed("a", 33)},
                    {entry('a', 30), entry('a', 30)}},
        PairingCase{
            "focus_loss_resolves_the_wait", {alt_key({0, 30}, U'a'), forget()}, {entry(0, 30)}}),
    [](const auto& param_info) { return std::string{param_info.param.name}; });

TEST(KeyPairing, SaysWhileAKeyWaitsForItsCharacter) {
    KeyPairing pairing;
    EXPECT_FALSE(pairing.waiting_since());
    pairing.key_down({EntrySource::text, std::nullopt, 30, 0, 1234});
    // The answer is the time stamp of the waiting key itself, so a caller can work out when its
    // grace ends. The text at 1240 settles the key, and the wait is over at once.
    EXPECT_EQ(pairing.waiting_since(), 1234u);
    pairing.text("a", 1240);
    EXPECT_FALSE(pairing.waiting_since());
}

// The section and paragraph signs map to 21 and 20, below the printable range, where code page 437
// has pictures for the control codes. The control characters U+0001 and U+007F themselves give no
// code, nor do the euro sign and U+00C0, which the code page lacks.
TEST(Cp437, MapsTypedCharacters) {
    const std::vector<std::pair<char32_t, std::optional<std::uint8_t>>> cases{
        {U'a', 97},    {U'+', 43},   {U'~', 126},  {0x00E9, 130}, {0x00C7, 128},
        {0x00DF, 225}, {0x00A7, 21}, {0x00B6, 20}, {0x00A0, 255}, {0x00B2, 253},
        {0x20AC, {}},  {0x0001, {}}, {0x007F, {}}, {0x00C0, {}},
    };
    for (const auto& [character, code] : cases) {
        EXPECT_EQ(cp437_code(character), code) << "U+" << std::hex << std::uint32_t{character};
    }
}

TEST(Utf8, DecodesAndRecoversFromBadBytes) {
    // One character each of one, two, three and four bytes, then two faults: 0xFF, which cannot
    // begin a character, and 0xC3 with no continuation byte after it. Each fault becomes one
    // U+FFFD, and the "z" after the cut-off character must not be swallowed with it.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC3z";
    std::vector<char32_t> decoded;
    // The loop has no step of its own: next_utf8 moves at forward, and has to do so on a bad byte
    // too, or the loop would not end.
    for (std::size_t at = 0; at < text.size();) {
        decoded.push_back(next_utf8(text, at));
    }
    const std::vector<char32_t> expected{U'a', 0x00E9, 0x20AC, 0x1F600, 0xFFFD, 0xFFFD, U'z'};
    EXPECT_EQ(decoded, expected);
}

// ---- Pixels and tone ---------------------------------------------------------------------

TEST(PixelConvert, UsesTheEightBitLevelsOfTheSixBitPalette) {
    std::array<Rgb6, PALETTE_SIZE> palette{};
    // Six-bit levels spread over the full eight bits: 21 becomes 0x55, 42 becomes 0xAA and 63
    // becomes 0xFF. Multiplying by four would stop at 252 and leave white slightly grey. The top
    // byte is the alpha, opaque even for the untouched entry 0.
    palette[1] = {21, 42, 63};
    palette[2] = {63, 0, 21};
    const ArgbPalette argb = argb_palette(palette);
    EXPECT_EQ(argb[0], 0xFF000000u);
    EXPECT_EQ(argb[1], 0xFF55AAFFu);
    EXPECT_EQ(argb[2], 0xFFFF0055u);
}

TEST(PixelConvert, EveryPixelGetsItsColourAtAnyRowLength) {
    std::array<Rgb6, PALETTE_SIZE> levels{};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // The three levels of an entry follow different rules, so a mixed-up index or swapped
        // channels show as a wrong colour. Level i * 4 stays within the six-bit limit of 63 for a
        // palette of up to 16 entries.
        const auto level = static_cast<std::uint8_t>(i * 4);
        levels[i] = {level, static_cast<std::uint8_t>(63 - level), static_cast<std::uint8_t>(i)};
    }
    const ArgbPalette palette = argb_palette(levels);
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::uint8_t> indices(SCREEN_WIDTH + 37);
    for (auto& index : indices) {
        index = static_cast<std::uint8_t>(random() % PALETTE_SIZE);
    }
    // Lengths below, at and between multiples of 16, and one longer than a screen row (640 + 37 =
    // 677), so that a conversion working in blocks also has to get its leftover pixels right.
    for (std::size_t length :
         {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{37}, indices.size()}) {
        // One element more than asked for, as a guard behind the row. Its top byte is 0xDE while a
        // palette colour has 0xFF there, so a pixel written too far cannot look like the guard.
        std::vector<std::uint32_t> out(length + 1, 0xDEADBEEF);
        convert_pixels(std::span{indices}.first(length), palette, out.data());
        for (std::size_t i = 0; i < length; ++i) {
            ASSERT_EQ(out[i], palette[indices[i]]) << "pixel " << i << " of " << length;
        }
        EXPECT_EQ(out[length], 0xDEADBEEF) << "wrote past " << length << " pixels";
    }
}

TEST(PixelConvert, ConvertsOnlyTheRowsAskedIntoPitchedMemory) {
    Framebuffer screen;
    std::array<Rgb6, PALETTE_SIZE> levels{};
    levels[3] = {63, 63, 0};
    screen.set_palette(levels);
    // Only row 10 is coloured, which leaves a black row on either side of it in the range
    // converted below.
    screen.fill_span(0, 10, SCREEN_WIDTH, 3);
    // A row takes 640 * 4 = 2560 bytes of pixels and 64 bytes of padding, so a conversion that
    // took the rows to be packed would put the second one 64 bytes too early.
    constexpr int PITCH = SCREEN_WIDTH * 4 + 64;
    std::vector<std::uint8_t> memory(PITCH * 3, 0xAB);
    // Both ends of the range are included: rows 9, 10 and 11 fill the three rows of memory, and
    // row 9 of the screen lands in row 0 there. The black of the last row proves it was written,
    // since the memory started as 0xAB.
    convert_rows(screen, 9, 11, argb_palette(levels), memory.data(), PITCH);
    const auto pixel = [&memory](int row, int x) {
        std::uint32_t value = 0;
        // Copied rather than read through a cast pointer, because the memory is a vector of bytes
        // and not of 32-bit values.
        std::memcpy(&value, memory.data() + row * PITCH + x * 4, 4);
        return value;
    };
    EXPECT_EQ(pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(pixel(1, 0), 0xFFFFFF00u);
    EXPECT_EQ(pixel(1, SCREEN_WIDTH - 1), 0xFFFFFF00u);
    EXPECT_EQ(pixel(2, 5), 0xFF000000u);
    EXPECT_EQ(memory[SCREEN_WIDTH * 4], 0xAB) << "the pitch's padding is not the picture's";
}

TEST(BellTone, IsAQuietBandLimitedSquareWaveNear800Hz) {
    constexpr int RATE = 48000;
    const std::vector<std::int16_t> tone = bell_tone(RATE);
    ASSERT_EQ(tone.size(), static_cast<std::size_t>(BELL_SECONDS * RATE));
    const auto [low, high] = std::minmax_element(tone.begin(), tone.end());
    // The peaks lie at a quarter of the full 16-bit range, about 8192 either way, with 2 allowed
    // for rounding.
    EXPECT_NEAR(*high, 0.25 * 32767, 2);
    EXPECT_NEAR(*low, -0.25 * 32767, 2);
    int crossings = 0;
    int steepest = 0;
    for (std::size_t i = 1; i < tone.size(); ++i) {
        // The comparison of the two signs adds 1 where the wave passes through zero; a sample of
        // exactly 0 counts as positive.
        crossings += (tone[i - 1] < 0) != (tone[i] < 0);
        steepest = std::max(steepest, std::abs(tone[i] - tone[i - 1]));
    }
    // A wave crosses zero twice in each period, so the count checks the frequency.
    EXPECT_NEAR(crossings, 2 * BELL_FREQUENCY * BELL_SECONDS, 4);
    // A raw square wave jumps its whole height in one sample.
    EXPECT_LT(steepest, (*high - *low) / 2);
    // The tone starts and ends near zero, as a jump from silence to full height would be heard as
    // a click.
    EXPECT_LT(std::abs(tone.front()), 100);
    EXPECT_LT(std::abs(tone.back()), 100);
}

// ---- The program in a virtual display ------------------------------------------------------

klot::testing::ProgramRun
run_klot(std::vector<std::string> arguments,
         std::vector<std::pair<std::string, std::optional<std::string>>> environment) {
    // Runs the program to its end and returns its status and output, for runs that finish by
    // themselves; start_klot is for those that need keys while they run. The time limit keeps a
    // hung program from holding up the tests.
    klot::testing::ProgramCall call;
    call.arguments = klot::testing::played_here(std::move(arguments));
    call.environment = std::move(environment);
    call.time_limit_seconds = 30;
    return klot::testing::run_program(KLOT_BINARY, call);
}

struct Rgb {
    std::uint8_t red, green, blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
constexpr Rgb BLACK{0, 0, 0};
// 170 is the eight-bit form of the six-bit level 42, as in the palette test above.
constexpr Rgb BLUE{0, 0, 170};

// A screenshot of the whole 640 x 480 display.
struct Picture {
    // Three bytes a pixel, row by row from the top left, the order in which both the screenshot
    // and headless_title fill it; that lets whole pictures be compared as vectors.
    std::vector<std::uint8_t> rgb;
    int width = SCREEN_WIDTH;
    int height = SCREEN_HEIGHT;
    // A picture of the wrong size counts as empty too, so a screenshot cut short is refused like
    // one that failed. At 640 x 480 the right size is 921600 bytes.
    bool empty() const { return rgb.size() != std::size_t(width) * std::size_t(height) * 3; }
    // Reads without checking bounds, so callers ask empty() first. For example (320, 232) is pixel
    // 232 * 640 + 320 = 148800, which starts at byte 446400.
    Rgb at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The virtual display, by default the size of the game's screen, so the window fills it at
// scale 1.
class VirtualDisplay {
  public:
    // The server takes its size as text with the colour depth last, such as "640x480x24". SetUp
    // takes an empty name to mean that the server did not start.
    VirtualDisplay(int width, int height)
        : server_(std::to_string(width) + "x" + std::to_string(height) + "x24"), width_(width),
          height_(height) {}
    const std::string& name() const { return server_.name(); }

    // The raw rgb format has no header, so the width and height come from the display and the
    // number of bytes is checked by empty(). A failed import gives a default Picture, which is
    // empty. The file at path is used again by the next shot.
    Picture screenshot(const std::string& path) const {
        if (run_tool({"import", "-window", "root", "-depth", "8", "rgb:" + path}, name()) != 0) {
            return {};
        }
        std::ifstream file(path, std::ios::binary);
        return {std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}), width_,
                height_};
    }
    // Names no window, so xdotool works the display's keyboard and the keys go where the focus is.
    // They are sent in order with a delay of 30 ms, and the result is xdotool's exit status, 0
    // when all went well.
    int key(const std::vector<std::string>& keys) const {
        std::vector<std::string> arguments{"xdotool", "key", "--delay", "30"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        return run_tool(arguments, name());
    }

  private:
    klot::testing::VirtualDisplay server_;
    int width_;
    int height_;
};

// Each test gets a display and a temporary folder of its own. Runs started within one test share
// the home and configuration folders, so the settings one run leaves are found by the next.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without Xvfb the tests are skipped, but with Xvfb and no xdotool or import they fail, so
        // a half-equipped machine does not pass by silence.
        if (!klot::testing::program_on_path("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(klot::testing::program_on_path("xdotool"))
            << "the window test sends keys with xdotool";
        ASSERT_TRUE(klot::testing::program_on_path("import"))
            << "the window test looks with ImageMagick's import";
        // Made here and not in a constructor because the size comes from virtual functions, and a
        // base class constructor would not reach the overrides of a derived fixture.
        display_.emplace(desktop_width(), desktop_height());
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    }
    virtual int desktop_width() const { return SCREEN_WIDTH; }
    virtual int desktop_height() const { return SCREEN_HEIGHT; }

    // Returns while the program is still starting. A test has to wait for the title before it
    // sends keys or signals, or they may come before there is a window to take them.
    std::unique_ptr<Child> start_klot(std::vector<std::string> arguments) {
        arguments = klot::testing::played_here(std::move(arguments));
        arguments.insert(arguments.begin(), KLOT_BINARY);
        Spawn spawn;
        spawn.arguments = std::move(arguments);
        // The display is the test's own, and the variables without a value keep the desktop the
        // tests run on from choosing another video or render driver. HOME and XDG_CONFIG_HOME
        // point into the temporary folder, away from the tester's own settings and pictures.
        spawn.environment = {{"DISPLAY", display_->name()},     {"WAYLAND_DISPLAY", std::nullopt},
                             {"SDL_VIDEODRIVER", std::nullopt}, {"SDL_RENDER_DRIVER", std::nullopt},
                             {"SDL_AUDIODRIVER", "dummy"},      {"HOME", home()},
                             {"XDG_CONFIG_HOME", config_home()}};
        spawn.directory = directory_.path("");
        spawn.output_path = directory_.path("klot.log");
        return std::make_unique<Child>(spawn);
    }
    Picture shot() const { return display_->screenshot(directory_.path("root.rgb")); }
    // The ball's red top at the centre of the screen, as the title shows it.
    bool title_shown() const {
        const Picture picture = shot();
        // One pixel is enough to tell that the title is up, 8 rows above the centre of a 480-row
        // picture. It holds for a display of 640 x 480 with the window at scale 1; on the large
        // desktop title_shown_at takes its place.
        return !picture.empty() && picture.at(320, 232) == Rgb{170, 0, 0};
    }
    std::string log() const { return klot::testing::read_file(directory_.path("klot.log")); }
    // The home and configuration folders of the test's own that every window run sees.
    std::string home() const { return directory_.path("home"); }
    std::string config_home() const { return directory_.path("config"); }
    // Empty when no settings file was written, which the runs that remember nothing rely on.
    std::string settings() const {
        return klot::testing::read_file(config_home() + "/klot/settings.ini");
    }
    // What a tool printed on its standard output (and error).
    std::string tool_output(std::vector<std::string> arguments) const {
        Spawn spawn;
        spawn.arguments = std::move(arguments);
        spawn.environment = {{"DISPLAY", display_->name()}};
        spawn.output_path = directory_.path("tool.out");
        Child tool(spawn);
        // A tool that fails or takes longer than 20 s gives an empty string, the same as one that
        // printed nothing. A search that finds no window ends in this way too.
        return tool.wait_exit(20s) == 0 ? klot::testing::read_file(spawn.output_path) : "";
    }

    // The screen headless play shows at the title, as an RGB picture.
    Picture headless_title() const {
        const std::string script = directory_.path("title.script");
        // Both commands stand at 0, so the picture is taken and the program ended before any key
        // is pressed.
        klot::testing::write_file(script, "0 shot " + directory_.path("title.png") + "\n0 end\n");
        // The same clock as in the window runs that are compared with this picture.
        const auto run = run_klot({"--headless", "--clock", "12:00:00.00", "--script", script}, {});
        EXPECT_EQ(run.exit_status, 0) << run.err;
        const IndexedImage image = load_png_indices(directory_.path("title.png"));
        Picture picture;
        if (!image.error.empty()) {
            // ASSERT cannot be used in a function that returns a value, so the failure is noted
            // here and the empty picture tells the caller.
            ADD_FAILURE() << image.error;
            return picture;
        }
        // The PNG holds palette indices while a screenshot holds colours, so each index is looked
        // up to make the two comparable byte for byte.
        for (std::uint8_t index : image.indices) {
            const Rgb8 colour = image.palette.at(index);
            picture.rgb.insert(picture.rgb.end(), {colour.red, colour.green, colour.blue});
        }
        return picture;
    }

    TemporaryDirectory directory_;
    std::optional<VirtualDisplay> display_;
};

// The left paddle's column 0 is blue exactly from top to bottom, black elsewhere.
bool left_paddle_spans(const Picture& picture, int top, int bottom) {
    if (picture.empty()) {
        return false;
    }
    // Rows 0 to 15 are not looked at, so what stands there cannot fail the check. Both ends belong
    // to the paddle: 190 to 290 is 101 blue rows, and a paddle one row longer or shorter fails.
    // Columns 0 and 1 have to agree.
    for (int y = 16; y < SCREEN_HEIGHT; ++y) {
        const bool inside = y >= top && y <= bottom;
        if (picture.at(0, y) != (inside ? BLUE : BLACK) ||
            picture.at(1, y) != (inside ? BLUE : BLACK)) {
            return false;
        }
    }
    return true;
}

TEST_F(WindowTest, PlaysTheGameWithRealKeys) {
    const Picture title = headless_title();
    ASSERT_FALSE(title.empty());
    auto klot = start_klot({"--scale", "1", "--clock", "12:00:00.00"});
    ASSERT_TRUE(klot->started());

    // Kept outside the wait so that the message below can say how large the last screenshot was: 0
    // bytes means that import failed, the full size that the picture differed.
    Picture seen;
    const bool title_shown = eventually(
        [&] {
            seen = shot();
            return !seen.empty() && seen.rgb == title.rgb;
        },
        10s);
    ASSERT_TRUE(title_shown) << "the window never showed the title screen exactly ("
                             << seen.rgb.size() << " bytes seen); log:\n"
                             << log();
    // The pattern is anchored at both ends, so a title with anything added does not match;
    // xdotool's search fails when no window does.
    EXPECT_EQ(run_tool({"xdotool", "search", "--name", "^Z U B I - K L O T$"}, display_->name()), 0)
        << "no window has the game's title";

    ASSERT_EQ(display_->key({"space"}), 0);
    // The paddle is centred on row 240, the middle of the screen; a press of "a" then takes 50
    // from both ends, giving 140 to 240.
    EXPECT_TRUE(eventually([&] { return left_paddle_spans(shot(), 190, 290); }, 5s))
        << "the court with the left paddle at the centre did not appear";

    ASSERT_EQ(display_->key({"a"}), 0);
    EXPECT_TRUE(eventually([&] { return left_paddle_spans(shot(), 140, 240); }, 5s))
        << "\"a\" did not move the left paddle up by 50";

    ASSERT_EQ(display_->key({"Escape"}), 0);
    // The status is optional: a program still running after 5 s gives no value, which does not
    // equal 0 and fails here as well.
    EXPECT_EQ(klot->wait_exit(5s), 0) << log();
}

TEST_F(WindowTest, ShowsThePictureAgainAfterATinyWindow) {
    const Picture title = headless_title();
    auto klot = start_klot({"--scale", "1", "--clock", "12:00:00.00"});
    ASSERT_TRUE(eventually([&] { return title_shown(); }, 10s)) << log();
    // xdotool applies windowsize to the window its search has just found, so no window number has
    // to be passed along.
    const auto resize = [&](const char* width, const char* height) {
        return run_tool(
            {"xdotool", "search", "--name", "^Z U B I - K L O T$", "windowsize", width, height},
            display_->name());
    };
    ASSERT_EQ(resize("1", "1"), 0);
    // Gives the program time to meet the tiny size. Without the wait the two changes could reach
    // it together and the case would go untested.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(klot->running()) << log();
    ASSERT_EQ(resize("640", "480"), 0);
    EXPECT_TRUE(eventually([&] { return shot().rgb == title.rgb; }, 5s))
        << "the title did not come back whole";
    ASSERT_EQ(display_->key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(5s), 0) << log();
}

// Without a graphics card the window writes its own pixels: no GL library is loaded to find
// the processor drawing, nor its rasteriser's threads started.
TEST_F(WindowTest, WithoutAGraphicsCardLoadsNoGlLibrary) {
    // With a graphics device a GL library may rightly be loaded, so there is nothing to check.
    if (std::filesystem::exists("/dev/dri") || std::filesystem::exists("/dev/nvidiactl")) {
        GTEST_SKIP() << "this machine has a graphics device";
    }
    auto klot = start_klot({"--scale", "1"});
    ASSERT_TRUE(eventually([&] { return title_shown(); }, 10s)) << log();
    // The kernel lists here the files mapped into the process. It has to be read while the program
    // runs, and after the title has shown, when the window has already drawn.
    const std::string maps =
        klot::testing::read_file("/proc/" + std::to_string(klot->pid()) + "/maps");
    ASSERT_FALSE(maps.empty());
    // Parts of file names: "/libGL" also catches names that go on from there, such as libGLX, and
    // "_dri.so" the drivers that such a library loads.
    for (const char* library : {"/libGL", "/libEGL", "_dri.so"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
    }
    ASSERT_EQ(display_->key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(5s), 0) << log();
}

// Real X events of every kind of key, as the recording of a session writes them down.
TEST_F(WindowTest, RecordsWhatRealKeysPutInTheQueue) {
    const std::string recording = directory_.path("session.txt");
    auto klot = start_klot({"--scale", "1", "--clock", "12:00:00.00", "--record", recording});
    ASSERT_TRUE(klot->started());
    ASSERT_TRUE(eventually([&] { return title_shown(); }, 10s)) << log();
    // A modifier going down is a press of its own without an entry, so "shift+a" leaves two
    // presses in the recording. Print, F12 and Alt+Return are sent to show that the window keeps
    // them out of it.
    ASSERT_EQ(display_->key({"space", "shift+a", "ctrl+z", "alt+a", "plus", "KP_Add", "minus", "Up",
                             "KP_Down", "F11", "Tab", "BackSpace", "Print", "F12", "alt+Return"}),
              0);
    // Changes the layout while the program runs, so the keys that follow also check that the
    // window follows the new layout and still reports the physical key's scan code.
    ASSERT_EQ(run_tool({"setxkbmap", "de"}, display_->name()), 0);
    ASSERT_EQ(display_->key({"z", "dead_acute", "e", "ISO_Level3_Shift+q", "Escape"}), 0);
    ASSERT_EQ(klot->wait_exit(5s), 0) << log();

    const auto parsed = parse_script(klot::testing::read_file(recording), "session.txt");
    ASSERT_TRUE(std::holds_alternative<Script>(parsed)) << klot::testing::read_file(recording);
    std::vector<std::optional<Key>> entries;
    for (const Event& event : events_of(std::get<Script>(parsed))) {
        // Both kinds are presses: key is one that ended a pause, as space does here, and ahead one
        // made while the game was running.
        if (event.kind == EventKind::key || event.kind == EventKind::ahead) {
            entries.push_back(event.press.entry);
        }
    }
    const std::vector<std::optional<Key>> expected{
        Key{32, 57},                // space ends the title's pause
        std::nullopt, Key{65, 30},  // Shift, then "A"
        std::nullopt, Key{26, 44},  // Ctrl, then its code for "z"
        std::nullopt, Key{0, 30},   // Alt, then Alt with "a"
        std::nullopt, Key{43, 13},  // "+" typed with Shift on the main keys
        Key{43, 78},  Key{45, 12},  // "+" of the numeric pad, "-"
        Key{224, 72}, Key{0, 80},   // Up of the cursor block, Down of the pad
        Key{0, 133},  Key{9, 15},   // F11, Tab
        Key{8, 14},                 // Backspace; Print Screen and F12 are the window's own
        std::nullopt,               // Alt; Alt+Enter is the window's own
        Key{122, 21},               // "z" on a German layout, the key of the US "y"
        std::nullopt, Key{130, 18}, // a dead accent, then "e" makes "é"
        std::nullopt, Key{64, 16},  // AltGr with "q" makes "@"
        Key{27, 1},                 // Escape ends the game
    };
    EXPECT_EQ(entries, expected) << klot::testing::read_file(recording);

    const std::string log_text = log();
    std::vector<std::string> shots;
    for (const auto& file : std::filesystem::directory_iterator(home() + "/Pictures/klot")) {
        const std::string name = file.path().filename();
        if (name.starts_with("klot-") && name.ends_with(".png")) {
            shots.push_back(name);
        }
    }
    // The two keys are sent close together, so this also checks that the second picture does not
    // take the first one's name and replace it.
    ASSERT_EQ(shots.size(), 2u) << "Print Screen and F12 save one screenshot each";
    for (const std::string& name : shots) {
        EXPECT_NE(log_text.find(name), std::string::npos) << log_text;
        EXPECT_TRUE(load_png_indices(home() + "/Pictures/klot/" + name).error.empty()) << name;
    }
}

// A recording played back in the window ends in the state that headless play reaches.
TEST_F(WindowTest, PlaysARecordingBackAsHeadlessPlayDoes) {
    const std::string script = directory_.path("keys.txt");
    // The clock line gives both runs the same start, the key line ends the title's pause, and the
    // Escape at 60 ends the game, so the window run needs nothing from the display's keyboard.
    klot::testing::write_file(script, "clock 12:00:00.00\n0 key space\n5 ahead a\n9 ahead up\n"
                                      "20 ahead +\n40 ahead z\n60 ahead escape\n");
    auto klot = start_klot({"--script", script, "--state", directory_.path("window.json")});
    ASSERT_TRUE(klot->started());
    ASSERT_EQ(klot->wait_exit(10s), 0) << log();
    const auto headless =
        run_klot({"--headless", "--script", script, "--state", directory_.path("alone.json")}, {});
    ASSERT_EQ(headless.exit_status, 0) << headless.err;
    // The state files are compared as text, so a difference in one field is enough to fail.
    EXPECT_EQ(klot::testing::read_file(directory_.path("window.json")),
              klot::testing::read_file(directory_.path("alone.json")));
}

TEST_F(WindowTest, EndsCleanlyOnInterruptAndTerminate) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        auto klot = start_klot({"--scale", "1"});
        ASSERT_TRUE(klot->started());
        // A signal that came before the program was ready for it would end it by the system's
        // default, without an exit status of 0, so the title is waited for first.
        ASSERT_TRUE(eventually([&] { return title_shown(); }, 10s)) << log();
        klot->signal(signal_number);
        EXPECT_EQ(klot->wait_exit(10s), 0) << "signal " << signal_number << "; log:\n" << log();
    }
}

// ---- The window on the desktop: its name, its screenshots, its remembered layout ----------

TEST_F(WindowTest, PrintScreenSavesIntoThePicturesFolderAndTheTitleSaysWhere) {
    std::filesystem::create_directories(config_home());
    // Written before the start so that the program finds it. "$HOME" stands in the file as it is,
    // and the program has to replace it with the home folder of this test.
    klot::testing::write_file(config_home() + "/user-dirs.dirs",
                              "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    auto klot = start_klot({"--scale", "1"});
    ASSERT_TRUE(eventually([&] { return title_shown(); }, 10s)) << log();
    EXPECT_NE(tool_output({"xprop", "-name", "Z U B I - K L O T", "WM_CLASS"})
                  .find("\"net.zubiklot.Klot\""),
              std::string::npos)
        << "the window's class is the desktop entry's name, so the desktop groups them";

    ASSERT_EQ(display_->key({"Print"}), 0);
    // The title is read first: it says where for two seconds only, which a busy machine may
    // spend before the test has looked at the folder.
    std::string saved_title;
    EXPECT_TRUE(eventually(
        [&] {
            saved_title =
                tool_output({"xdotool", "search", "--name", "^Z U B I - K L O T", "getwindowname"});
            return saved_title.find(" saved ") != std::string::npos;
        },
        5s))
        << "the title says where the picture went: " << saved_title;
    const std::string folder = home() + "/Bilder/klot";
    ASSERT_TRUE(eventually([&] { return klot::testing::folder_entries(folder).size() == 1; }, 5s))
        << log();
    const std::string name = klot::testing::folder_entries(folder).front();
    EXPECT_TRUE(load_png_indices(folder + "/" + name).error.empty());
    // The title shortens the home folder to "~", while the test looks in the folder by its full
    // path.
    EXPECT_NE(saved_title.find("saved ~/Bilder/klot/" + name), std::string::npos)
        << "the title names the file: " << saved_title;
    const auto titled = [&](const std::string& pattern) {
        return run_tool({"xdotool", "search", "--name", pattern}, display_->name()) == 0;
    };
    EXPECT_TRUE(eventually([&] { return titled("^Z U B I - K L O T$"); }, 5s))
        << "the plain title comes back after two seconds";
    ASSERT_EQ(display_->key({"Escape"}), 0);
    EXPECT_EQ(klot->wait_exit(5s), 0) << log();
}

// A desktop that holds the window at scale 2: a larger scale is brought down to what fits.
class WindowTestOnALargeDesktop : public WindowTest {
  protected:
    // 1280 x 960, which scale 2 fills exactly. SetUp reads these overrides when it makes the
    // display.
    int desktop_width() const override { return 2 * SCREEN_WIDTH; }
    int desktop_height() const override { return 2 * SCREEN_HEIGHT; }
};

TEST_F(WindowTestOnALargeDesktop, RemembersWhatThePlayerChoseInTheWindowOnly) {
    // The size of the game's window while it is shown; empty while there is none.
    const auto size = [&] {
        const std::string geometry = tool_output({"xdotool", "search", "--onlyvisible", "--name",
                                                  "^Z U B I - K L O T$", "getwindowgeometry"});
        const std::size_t at = geometry.find("Geometry: ");
        // Takes what stands between "Geometry: ", ten characters long, and the end of the line,
        // such as "1280x960". With no visible window the tool's output is empty, and so is the
        // size.
        return at == std::string::npos
                   ? ""
                   : geometry.substr(at + 10, geometry.find('\n', at) - at - 10);
    };
    // The title's picture, centred on the display: the ball's red top lies 8 pixels of the
    // picture above the centre, whatever the scale. Once it shows, the window takes keys.
    const auto title_shown_at = [&](int scale) {
        const Picture picture = shot();
        return !picture.empty() &&
               picture.at(picture.width / 2, picture.height / 2 - 8 * scale) == Rgb{170, 0, 0};
    };
    enum class Choice { nothing, alt_enter, resize_by_hand };
    struct Run {
        std::vector<std::string> arguments;
        int scale;              // of the window as it opens
        Choice choice;          // what the player does in the window before Escape
        std::string remembered; // in the settings file after it closed; empty: no file
    };
    // A scale of 0 in the file stands for the largest that fits, which is 2 on this desktop.
    const std::string fitted_full = "scale = 0\n# true or false\nfullscreen = true\n";
    const std::string one_full = "scale = 1\n# true or false\nfullscreen = true\n";
    // The order matters, as each run starts from the settings the one before it left. Alt+Enter in
    // the third stores the full screen, so the last two need --windowed to open as windows, and
    // that option must not clear what is stored. The resize in the fourth stores scale 1, and the
    // fifth, given no scale, opens at 1 and so shows that it was read back.
    const std::vector<Run> runs{
        // One command line's choice, and the scale that fits the desktop, are not remembered.
        {{"--scale", "1"}, 1, Choice::nothing, ""},
        {{}, 2, Choice::nothing, ""},
        {{}, 2, Choice::alt_enter, fitted_full},
        {{"--windowed"}, 2, Choice::resize_by_hand, one_full},
        {{"--windowed"}, 1, Choice::nothing, one_full},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(::testing::Message() << "opened at " << run.scale);
        auto klot = start_klot(run.arguments);
        const std::string opened = std::to_string(SCREEN_WIDTH * run.scale) + "x" +
                                   std::to_string(SCREEN_HEIGHT * run.scale);
        EXPECT_TRUE(eventually([&] { return size() == opened; }, 10s)) << size() << log();
        ASSERT_TRUE(eventually([&] { return title_shown_at(run.scale); }, 10s)) << log();
        if (run.choice == Choice::alt_enter) {
            ASSERT_EQ(display_->key({"alt+Return"}), 0);
        } else if (run.choice == Choice::resize_by_hand) {
            // 640 x 480 is scale 1 of the game's screen, which is why the file is expected to say
            // "scale = 1" afterwards.
            ASSERT_EQ(run_tool({"xdotool", "search", "--name", "^Z U B I - K L O T$", "windowsize",
                                "640", "480"},
                               display_->name()),
                      0);
            // The window keeps its corner: the title shows at 1x in the top left quarter.
            EXPECT_TRUE(eventually([&] { return shot().at(320, 232) == Rgb{170, 0, 0}; }, 5s));
        }
        ASSERT_EQ(display_->key({"Escape"}), 0);
        // The settings are looked at after the program has ended, so a write made as it closes is
        // not missed.
        ASSERT_EQ(klot->wait_exit(5s), 0) << log();
        // An empty string is found in every text, so the search below would pass whatever the file
        // said; this case needs a comparison of its own.
        if (run.remembered.empty()) {
            EXPECT_EQ(settings(), "") << "nothing was chosen in the window";
        } else {
            EXPECT_NE(settings().find(run.remembered), std::string::npos) << settings();
        }
    }
}

TEST_F(WindowTest, ABrokenSettingsFileIsReportedOnceAndReplaced) {
    const std::string path = config_home() + "/klot/settings.ini";
    std::filesystem::create_directories(config_home() + "/klot");
    klot::testing::write_file(path, "[window]\nscale = huge\n");
    const std::string script = directory_.path("end.txt");
    // Ends the program as soon as it starts, so these runs need no keys and run_klot can wait for
    // them.
    klot::testing::write_file(script, "0 end\n");
    const std::vector<std::pair<std::string, std::optional<std::string>>> environment{
        {"DISPLAY", display_->name()},
        {"SDL_AUDIODRIVER", "dummy"},
        {"HOME", home()},
        {"XDG_CONFIG_HOME", config_home()}};

    // Has to come before the window runs: had it replaced the broken file, the next run would have
    // nothing to report.
    const auto headless = run_klot({"--headless", "--script", script}, environment);
    EXPECT_EQ(headless.exit_status, 0);
    EXPECT_EQ(headless.err, "") << "a headless run leaves the settings alone";

    const auto first = run_klot({"--script", script}, environment);
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(first.err, "klot: settings file '" + path +
                             "': line 2: 'scale' takes a whole number from 0 to 16, not 'huge'; "
                             "using the defaults, the file kept as '" +
                             path + ".broken'\n");
    // The player's file is kept unchanged under the new name, so nothing written by hand is lost
    // when the defaults take its place.
    EXPECT_EQ(klot::testing::read_file(path + ".broken"), "[window]\nscale = huge\n");
    // The line breaks on both sides make sure that this is a whole line of the new file.
    EXPECT_NE(settings().find("\nscale = 0\n"), std::string::npos) << settings();

    const auto second = run_klot({"--script", script}, environment);
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(second.err, "") << "reported once";
}

// Uses no fixture, as it needs no virtual display, so it also runs on machines where the window
// tests are skipped. Display and driver variables are passed without a value, so that no screen
// can be opened.
TEST(NoDisplay, ReportsTheFailedScreenAndSuggestsHeadless) {
    const auto run = run_klot({}, {{"DISPLAY", std::nullopt},
                                   {"WAYLAND_DISPLAY", std::nullopt},
                                   {"SDL_VIDEODRIVER", std::nullopt}});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("Illegal function call"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
}

} // namespace
