/*
 * Exercises the folder of kept recordings with real files in temporary directories: opening a new
 * recording, listing the folder, pruning it to a limit, and reading one file's header and score
 * back. The start time is part of a file's name, so the tests fix that time and compare names
 * exactly; an unfinished recording shows by its ".partial" ending. The cases share no files, and
 * those that list or read lay the files out before calling the code under test. The last case
 * touches no files and checks the wording that tells who plays.
 */
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/kept_matches.h"
#include "support/run_program.h"

namespace klot::runtime {
namespace {

using klot::testing::read_file;
using klot::testing::TemporaryDirectory;
using klot::testing::write_file;

// Directory iteration has no set order, so the names are sorted before they are compared with a
// literal list. The sort goes by bytes: '-' comes before '.', which is why
// "klot-2027-01-04-104232-2.rec.partial" stands ahead of "klot-2027-01-04-104232.rec.partial"
// below.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// 2027-01-04 10:42:32 in local time.
std::time_t a_moment() {
    std::tm local{};
    // Years count from 1900 and months from 0, so 127 and 0 give January 2027.
    local.tm_year = 127;
    local.tm_mon = 0;
    local.tm_mday = 4;
    local.tm_hour = 10;
    local.tm_min = 42;
    local.tm_sec = 32;
    // With -1 mktime works out by itself whether daylight saving applies; a fixed 0 or 1 could
    // move the time by an hour in some zones, and the expected names and notes would no longer
    // match.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST(KeptMatches, ANewMatchIsNamedByItsStartAndItsHeaderSaysWhenAndHow) {
    TemporaryDirectory folder;
    const std::filesystem::path recordings = folder.path("data/klot/recordings");
    std::vector<std::string> paths;
    for (int match = 0; match < 3; ++match) {
        // The start time is the same in each round, so the names collide on purpose. The earlier
        // recordings exist only as ".partial" files by then, while kept.path gives the finished
        // name, so the numbering has to take side files into account as well.
        auto opened = open_kept_recording(recordings, "two players here", a_moment());
        ASSERT_TRUE(std::holds_alternative<KeptRecording>(opened)) << std::get<std::string>(opened);
        const KeptRecording& kept = std::get<KeptRecording>(opened);
        EXPECT_EQ(kept.notes, (std::vector<std::string>{"played 2027-01-04 10:42:32",
                                                        "way of play: two players here"}));
        paths.push_back(kept.path.filename().string());
    }
    // Matches started within one second are numbered; each is a side file until finished.
    EXPECT_EQ(paths, (std::vector<std::string>{"klot-2027-01-04-104232.rec",
                                               "klot-2027-01-04-104232-2.rec",
                                               "klot-2027-01-04-104232-3.rec"}));
    EXPECT_EQ(names_in(recordings),
              (std::vector<std::string>{"klot-2027-01-04-104232-2.rec.partial",
                                        "klot-2027-01-04-104232-3.rec.partial",
                                        "klot-2027-01-04-104232.rec.partial"}));
}

TEST(KeptMatches, AFolderThatCannotBeMadeIsReported) {
    TemporaryDirectory folder;
    // A plain file in place of a parent folder makes the creation fail whatever rights the user
    // running the test has.
    write_file(folder.path("data"), "a file where the folder would go");
    auto opened = open_kept_recording(folder.path("data/klot"), "two players here", a_moment());
    ASSERT_TRUE(std::holds_alternative<std::string>(opened));
    EXPECT_NE(std::get<std::string>(opened).find("cannot make"), std::string::npos);
}

TEST(KeptMatches, TheNewestAreKeptAndOtherFilesLeftAlone) {
    TemporaryDirectory folder;
    const std::filesystem::path recordings = folder.path("r");
    std::filesystem::create_directories(recordings);
    // Five matches of one day, numbered past 9 within one second, and files klot did not name.
    const std::vector<std::string> kept_names{
        "klot-2027-01-03-235959.rec", "klot-2027-01-04-080000.rec.partial",
        "klot-2027-01-04-080000-9.rec", "klot-2027-01-04-080000-10.rec",
        "klot-2027-01-04-090000.rec"};
    for (const std::string& name : kept_names) {
        write_file((recordings / name).string(), "klot-recording 2\n");
    }
    for (const char* foreign : {"notes.txt", "klot-yesterday.rec", "klot-2027-01-01-000000.rec~"}) {
        write_file((recordings / foreign).string(), "mine");
    }
    std::vector<std::string> listed;
    for (const KeptMatch& match : kept_matches(recordings)) {
        listed.push_back(match.path.filename().string());
    }
    // Newest first by the time in the name, then by the number read as a number: "-10" is listed
    // before "-9", though as text it would sort below it. The unnumbered file counts as the first
    // of its second, and a ".partial" file is listed like a finished one.
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "klot-2027-01-04-090000.rec", "klot-2027-01-04-080000-10.rec",
                          "klot-2027-01-04-080000-9.rec", "klot-2027-01-04-080000.rec.partial",
                          "klot-2027-01-03-235959.rec"}));

    // The oldest side file is still written by a run: it stays past the limit.
    const std::string oldest_side = (recordings / "klot-2027-01-03-235959.rec.partial").string();
    std::filesystem::rename(recordings / "klot-2027-01-03-235959.rec", oldest_side);
    const int held = ::open(oldest_side.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // This lock plays the part of a run that is still writing. A flock lock belongs to the opened
    // file, so a second open of the same path conflicts with it even within this process. LOCK_NB
    // makes a lock that cannot be had fail the test at once instead of hanging it.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // With a limit of 2 the matches of 09:00:00 and 08:00:00-10 stay. The "-9" file goes, and so
    // does the 08:00:00 side file, which nobody has locked. The foreign files are neither removed
    // nor counted.
    prune_kept_matches(recordings, 2);
    ::close(held);
    EXPECT_EQ(names_in(recordings), (std::vector<std::string>{"klot-2027-01-01-000000.rec~",
                                                              "klot-2027-01-03-235959.rec.partial",
                                                              "klot-2027-01-04-080000-10.rec",
                                                              "klot-2027-01-04-090000.rec",
                                                              "klot-yesterday.rec", "notes.txt"}));
}

TEST(KeptMatches, TheListReadsTheHeaderAndTheLastWholeCheck) {
    TemporaryDirectory folder;
    const std::string path = folder.path("klot-2027-01-04-104232.rec.partial");
    // The check at 60 would give 1:0 and the one at 120 gives 1:2, left score first. The check at
    // 125 is a whole line, but its left score has 90 digits and is passed over; the one at 130
    // breaks off. So the score comes from 120. The escape byte in the way of play is dropped while
    // the printable "[2J" after it stays.
    write_file(path, "klot-recording 2\n# written by klot 1.0.0\n"
                     "# played 2027-01-04 10:42:32\n"
                     "# way of play: against the computer on the right, level 4\x1b[2J\n"
                     "clock 10:42:32.00\n0 key space\n"
                     "60 check right_score=0 left_score=1 screen=00\n"
                     "120 check right_score=2 left_score=1 screen=00\n"
                     "125 check right_score=3 left_score=" +
                         std::string(90, '3') +
                         "\n"
                         "130 check right_score=3 left_sc");
    const KeptMatch match = read_kept_match(path);
    EXPECT_EQ(match.played, "2027-01-04 10:42:32");
    EXPECT_EQ(match.way_of_play, "against the computer on the right, level 4[2J");
    EXPECT_EQ(match.score, "1:2");
    EXPECT_TRUE(match.cut_short);

    // A recording with no notes and no check reads as empty texts, not as a failure.
    write_file(path, "klot-recording 2\n0 key space\n");
    const KeptMatch bare = read_kept_match(path);
    EXPECT_EQ(bare.played, "");
    EXPECT_EQ(bare.score, "");
}

TEST(KeptMatches, TheWayOfPlayNamesWhoPlays) {
    struct Case {
        Options options;
        const char* way;
    };
    Options two_players;
    two_players.two_players = true;
    // The level is left alone here, so the expected "level 3" also pins the default.
    Options computer_left;
    computer_left.computer = ComputerSide::left;
    Options demo;
    demo.computer = ComputerSide::both;
    demo.computer_level = 5;
    Options host;
    host.net_role = NetRole::host;
    Options join;
    join.net_role = NetRole::join;
    const Case cases[] = {
        {two_players, "two players here"},
        {computer_left, "against the computer on the left, level 3"},
        {demo, "the computer against itself, level 5"},
        {host, "networked, hosting"},
        {join, "networked, joined"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(way_of_play(c.options), c.way);
    }
}

} // namespace
} // namespace klot::runtime
