/*
 * Saves a patterned screen as an indexed PNG and checks what comes back, both through
 * load_png_indices and in the raw bytes of the header. SetUp gives each test an empty folder and a
 * filled screen, which some tests then change before saving or comparing again. Failures are
 * covered too: the message must name the path, and a failed save must leave no stray file. The
 * last test uses a saved picture as the golden file for matches_golden.
 */
#include "files/png_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "services/screen_and_boxes.h"
#include "support/golden.h"

namespace klot::files {
using namespace klot::platform;
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class PngFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time apart. A folder
        // left by an earlier process with the same id is cleared first.
        folder = fs::temp_directory_path() /
                 ("klot-png-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        screen.set_palette(services::DEFAULT_PALETTE);
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                screen.set_pixel(x, y, static_cast<std::uint8_t>((x / 3 + y * 5) % 16));
            }
        }
    }
    void TearDown() override { fs::remove_all(folder); }
    // directory_iterator promises no order, so sort the names before comparing more than one; the
    // tests here expect a single entry.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path folder;
    Framebuffer screen;
};

TEST_F(PngFileTest, ColourNumbersAndPaletteSurviveARoundTrip) {
    const std::string path = (folder / "screen.png").string();
    ASSERT_EQ(save_png(screen, path), std::nullopt);
    const IndexedImage image = load_png_indices(path);
    ASSERT_EQ(image.error, "");
    // The sizes must agree first, because std::equal with three iterators takes the length of the
    // first range and would read past a shorter second one.
    ASSERT_EQ(image.indices.size(), screen.pixels().size());
    EXPECT_TRUE(std::equal(image.indices.begin(), image.indices.end(), screen.pixels().begin()));
    ASSERT_EQ(image.palette.size(), 16u);
    EXPECT_EQ(image.palette[0], (Rgb8{0, 0, 0}));
    EXPECT_EQ(image.palette[6], (Rgb8{170, 85, 0}));
    EXPECT_EQ(image.palette[9], (Rgb8{85, 85, 255}));
    EXPECT_EQ(image.palette[15], (Rgb8{255, 255, 255}));
    EXPECT_EQ(files(), std::vector<std::string>{"screen.png"}); // no temporary left behind
}

TEST_F(PngFileTest, SixBitLevelsBecomeEightBitLevels) {
    // The levels fit 6-bit * 255 / 63 with the fraction dropped: 32 gives 129.52, so 129.
    // Repeating the top bits in the low ones would give 32 * 4 + 2 = 130, which this table
    // rejects.
    const std::pair<int, int> levels[] = {{0, 0},    {21, 85}, {42, 170},
                                          {63, 255}, {1, 4},   {32, 129}};
    for (auto [six, eight] : levels) {
        EXPECT_EQ(level_to_8bit(static_cast<std::uint8_t>(six)), eight) << six;
    }
}

TEST_F(PngFileTest, TheFileIsAnEightBitIndexedPng) {
    const std::string path = (folder / "screen.png").string();
    ASSERT_EQ(save_png(screen, path), std::nullopt);
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes, so the fixed positions read
    // below are inside the file.
    ASSERT_GT(bytes.size(), 33u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), bytes.begin()));
    // IHDR: width and height big-endian at 16 and 20, then bit depth and colour type.
    EXPECT_EQ(bytes[18] << 8 | bytes[19], 640);
    // The two low bytes are enough for sizes below 65536: 480 is stored as 1 and 224, since 256 +
    // 224 = 480.
    EXPECT_EQ(bytes[22] << 8 | bytes[23], 480);
    EXPECT_EQ(bytes[24], 8);
    EXPECT_EQ(bytes[25], 3);
}

TEST_F(PngFileTest, SavingOverAnOlderFileReplacesItWhole) {
    const std::string path = (folder / "screen.png").string();
    ASSERT_EQ(save_png(screen, path), std::nullopt);
    // One colour everywhere makes leftovers visible: a single pixel kept from the patterned
    // picture would lower the count of 12s.
    screen.fill_all(12);
    ASSERT_EQ(save_png(screen, path), std::nullopt);
    const IndexedImage image = load_png_indices(path);
    ASSERT_EQ(image.error, "");
    EXPECT_EQ(std::count(image.indices.begin(), image.indices.end(), 12),
              static_cast<long>(image.indices.size()));
}

TEST_F(PngFileTest, AFailedSaveNamesThePathAndLeavesNothing) {
    const std::string missing_folder = (folder / "absent" / "screen.png").string();
    const auto no_folder = save_png(screen, missing_folder);
    ASSERT_TRUE(no_folder.has_value());
    EXPECT_NE(no_folder->find(missing_folder), std::string::npos) << *no_folder;

    // A folder standing where the file should go: the rename fails after a full write.
    fs::create_directory(folder / "taken.png");
    const std::string taken = (folder / "taken.png").string();
    const auto over_folder = save_png(screen, taken);
    ASSERT_TRUE(over_folder.has_value());
    EXPECT_NE(over_folder->find(taken), std::string::npos) << *over_folder;
    // The only entry is the folder that stood in the way. The save has removed its temporary file,
    // and the first attempt did not create the missing folder.
    EXPECT_EQ(files(), std::vector<std::string>{"taken.png"});
    EXPECT_TRUE(fs::is_directory(folder / "taken.png"));
}

TEST_F(PngFileTest, UnreadableFilesAreReportedByPath) {
    const std::string missing = (folder / "missing.png").string();
    EXPECT_NE(load_png_indices(missing).error.find(missing), std::string::npos);
    const std::string garbage = (folder / "garbage.png").string();
    std::ofstream(garbage) << "not a picture at all";
    const IndexedImage image = load_png_indices(garbage);
    EXPECT_NE(image.error.find(garbage), std::string::npos);
    EXPECT_TRUE(image.indices.empty());
}

TEST_F(PngFileTest, GoldenComparisonCountsColourNumbers) {
    const std::string golden = (folder / "golden.png").string();
    ASSERT_EQ(save_png(screen, golden), std::nullopt);
    // Without leading colons, testing is klot::testing, where the golden helper lives; ::testing
    // is GoogleTest.
    EXPECT_TRUE(testing::matches_golden(screen, golden));
    // Another palette does not matter; one changed pixel does.
    std::array<Rgb6, PALETTE_SIZE> grey{};
    grey.fill({20, 20, 20});
    screen.set_palette(grey);
    EXPECT_TRUE(testing::matches_golden(screen, golden));
    // Adding 1 modulo 16 always gives a different number that is still a valid colour, 15 becoming
    // 0, so exactly one pixel differs.
    screen.set_pixel(17, 23, static_cast<std::uint8_t>((screen.pixel(17, 23) + 1) % 16));
    const ::testing::AssertionResult result = testing::matches_golden(screen, golden);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("1 pixels differ"), std::string::npos)
        << result.message();
    EXPECT_NE(std::string(result.message()).find("(17, 23)"), std::string::npos)
        << result.message();
}

} // namespace
} // namespace klot::files
