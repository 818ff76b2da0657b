/*
 * Checks that reading a whole file gives back exactly the bytes an atomic write put there, and
 * that an empty file is told apart from one that can't be read. Each test works in a fresh folder
 * that the fixture makes and removes.
 */
#include "files/file_descriptor.h"

#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files/atomic_file.h"

namespace klot::files {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class ReadWholeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test programs running side by side out of each
        // other's folders.
        folder = fs::temp_directory_path() /
                 ("klot-read-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(ReadWholeFileTest, ReadsEveryByteOfAFileLargerThanOneRead) {
    std::string bytes;
    for (int i = 0; i < 200000; ++i) {
        // 7 and 256 share no factor, so the pattern runs through all 256 byte values before it
        // repeats.
        bytes.push_back(static_cast<char>(i * 7 % 256)); // NULs and line ends among them
    }
    const std::string path = (folder / "bytes").string();
    // The write's result is true on failure, hence the FALSE.
    ASSERT_FALSE(write_file_atomically(path, bytes));
    EXPECT_EQ(read_whole_file(path), bytes);
    ASSERT_FALSE(write_file_atomically(path, ""));
    EXPECT_EQ(read_whole_file(path), std::string{});
}

TEST_F(ReadWholeFileTest, GivesNothingForAMissingFileOrAFolder) {
    EXPECT_FALSE(read_whole_file((folder / "missing").string()));
    EXPECT_FALSE(read_whole_file(folder.string()));
}

} // namespace
} // namespace klot::files
