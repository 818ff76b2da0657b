// Every output lands whole where its path leads, or the run says it did not: devices and FIFOs
// are written through, links followed, modes and hard links kept, and no output may be an
// input or another output.
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>

#include "files/atomic_file.h"
#include "support/output_files.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

// Runs the klot binary once for each row of a table, in a temporary folder of its own, and checks
// the exit status, standard error and what is left on disk. A row brings a setup step, arguments,
// the expected result and a closing check, and the parameterised test takes them in that order,
// putting the folder's real path wherever {dir} stands. Umask and working directory belong to the
// whole test process and are inherited by the program, so they are changed just around the run and
// then put back. Two tests of their own cover a FIFO with a waiting reader and a file size limit
// set through a shell.
struct Paths {
    const TemporaryDirectory& dir;
    std::string operator()(const std::string& name) const { return dir.path(name); }
};

// Uses lstat, so a symbolic link reports itself and not its target. A path that cannot be looked
// up gives 0, which matches none of the file type tests.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

bool is_char_device(const std::string& path) {
    return S_ISCHR(mode_of(path));
}

// A device node of our own, never the system's: the same device as /dev/null or /dev/full.
bool make_device(const std::string& path, unsigned minor) {
    // On Linux major 1 holds the memory devices: minor 3 is null, which swallows every write, and
    // minor 7 is full, where every write fails with ENOSPC.
    return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) == 0;
}

struct OutputCase {
    const char* name;
    bool needs_root;
    // May be null, as may after; the test asks before it calls either.
    std::function<void(const Paths&)> before;
    std::vector<std::string> arguments; // {dir}/ stands for the case's folder
    int exit_status;
    std::string err; // what standard error starts with; "" for nothing at all
    std::function<void(const Paths&)> after;
};

// Text that is neither a state file nor a recording, so a check of the format fails if it is still
// there, and a comparison with it shows that a file was left alone.
const std::string OLD = "what was there before\n";

std::vector<std::string> expanded(std::vector<std::string> arguments, const Paths& at) {
    for (std::string& argument : arguments) {
        // Only a leading "{dir}/" is replaced, six characters long: "{dir}/./x" becomes the
        // folder's path of "./x". Other arguments, such as a bare "script.txt", pass unchanged and
        // resolve against the working directory.
        if (argument.starts_with("{dir}/")) {
            argument = at(argument.substr(6));
        }
    }
    return arguments;
}

// Three statuses recur. 0 means every output landed, 5 that one output failed while state.json was
// still written, and 2 that the run was refused and the files already there kept their contents.
const std::vector<OutputCase> CASES{
    {"a device is written through",
     true,
     [](const Paths& at) { ASSERT_TRUE(make_device(at("null"), 3)); },
     {"--state", "{dir}/null", "--screenshot", "{dir}/null", "--record", "{dir}/null"},
     0,
     "",
     [](const Paths& at) {
         // Putting a finished temporary file in place by renaming it would turn the node into a
         // regular file. The folder listing then shows that no helper file was left beside it.
         EXPECT_TRUE(is_char_device(at("null")));
         EXPECT_EQ(folder_entries(at("")), std::vector<std::string>{"null"});
     }},
    {"a full device fails, and the other outputs are still written",
     true,
     [](const Paths& at) { ASSERT_TRUE(make_device(at("full"), 7)); },
     {"--screenshot", "{dir}/full", "--state", "{dir}/state.json"},
     5,
     "klot: cannot write screenshot '{dir}/full': No space left on device\n",
     [](const Paths& at) {
         EXPECT_TRUE(is_char_device(at("full")));
         EXPECT_EQ(check_file(at("state.json"), FileCheck::state_json), "");
     }},
    {"a recording onto a full device fails with the output status",
     true,
     [](const Paths& at) { ASSERT_TRUE(make_device(at("full"), 7)); },
     {"--record", "{dir}/full", "--state", "{dir}/state.json"},
     5,
     "klot: cannot write recording '{dir}/full': No space left on device\n",
     [](const Paths& at) { EXPECT_EQ(check_file(at("state.json"), FileCheck::state_json), ""); }},
    {"a symbolic link is followed and stays a link",
     false,
     [](const Paths& at) {
         ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
         write_file(at("real/state.json"), OLD);
         ASSERT_EQ(::symlink("real/state.json", at("link.json").c_str()), 0);
         // The link's target does not exist yet, so the program has to create real/new.png through
         // the link. Relative targets count from the folder the link is in.
         ASSERT_EQ(::symlink("real/new.png", at("dangling.png").c_str()), 0);
     },
     {"--state", "{dir}/link.json", "--screenshot", "{dir}/dangling.png"},
     0,
     "",
     [](const Paths& at) {
         EXPECT_TRUE(S_ISLNK(mode_of(at("link.json"))));
         EXPECT_TRUE(S_ISLNK(mode_of(at("dangling.png"))));
         EXPECT_EQ(check_file(at("real/state.json"), FileCheck::state_json), "");
         EXPECT_EQ(check_file(at("real/new.png"), FileCheck::png), "");
         // The listing is of the target's folder, so a temporary file forgotten next to the real
         // file would show up here.
         EXPECT_EQ(folder_entries(at("real")), (std::vector<std::string>{"new.png", "state.json"}));
     }},
    {"a hard-linked file keeps its links",
     false,
     [](const Paths& at) {
         write_file(at("state.json"), OLD);
         ASSERT_EQ(::link(at("state.json").c_str(), at("other.json").c_str()), 0);
         write_file(at("session.txt"), OLD);
         ASSERT_EQ(::link(at("session.txt").c_str(), at("other.txt").c_str()), 0);
     },
     {"--state", "{dir}/state.json", "--record", "{dir}/session.txt"},
     0,
     "",
     [](const Paths& at) {
         // Read through the second name on purpose: a new file renamed over state.json would leave
         // other.json with the old text. The count of four is the two pairs of names and nothing
         // more.
         EXPECT_EQ(check_file(at("other.json"), FileCheck::state_json), "");
         EXPECT_EQ(check_file(at("other.txt"), FileCheck::recording), "");
         EXPECT_EQ(folder_entries(at("")).size(), 4u);
     }},
    {"a private file stays private",
     false,
     [](const Paths& at) {
         write_file(at("state.json"), OLD);
         ASSERT_EQ(::chmod(at("state.json").c_str(), 0600), 0);
         write_file(at("session.txt"), OLD);
         ASSERT_EQ(::chmod(at("session.txt").c_str(), 0640), 0);
     },
     {"--state", "{dir}/state.json", "--record", "{dir}/session.txt"},
     0,
     "",
     [](const Paths& at) {
         // A file newly made under the run's umask of 027 would have 0640, so 0600 can only come
         // from the file that was there before.
         EXPECT_EQ(mode_of(at("state.json")) & 0777, 0600u);
         EXPECT_EQ(mode_of(at("session.txt")) & 0777, 0640u);
         EXPECT_EQ(check_file(at("state.json"), FileCheck::state_json), "");
     }},
    {"a new file gets the mode the umask leaves",
     false,
     nullptr,
     {"--state", "{dir}/state.json", "--record", "{dir}/session.txt", "--screenshot",
      "{dir}/screen.png"},
     0,
     "",
     [](const Paths& at) {
         for (const char* name : {"state.json", "session.txt", "screen.png"}) {
             // Created with 0666, a file loses the bits in 027: 0666 & ~027 = 0640.
             EXPECT_EQ(mode_of(at(name)) & 0777, 0640u) << name; // under the umask 027
         }
     }},
    {"stale temporary files of the target are removed, live ones kept",
     false,
     [](const Paths& at) {
         // The number after the mark is a process id. 999999999 is above the highest id Linux
         // hands out, so its writer cannot be running, while the second file carries this test's
         // own id, which is alive for the whole run.
         write_file(at("state.json" + std::string{files::TEMPORARY_MARK} + "999999999-abcdef"),
                    "partial");
         write_file(at("state.json" + std::string{files::TEMPORARY_MARK} +
                       std::to_string(::getpid()) + "-abcdef"),
                    "being written");
     },
     {"--state", "{dir}/state.json"},
     0,
     "",
     [](const Paths& at) {
         EXPECT_EQ(folder_entries(at("")),
                   (std::vector<std::string>{"state.json",
                                             "state.json" + std::string{files::TEMPORARY_MARK} +
                                                 std::to_string(::getpid()) + "-abcdef"}));
     }},
    {"a shot line into a folder fails, and the rest is written",
     false,
     [](const Paths& at) {
         ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
         // The shot stands on the script's second line, which is where the ":2:" in the expected
         // message comes from.
         write_file(at("script.txt"), "0 key space\n2 shot " + at("folder") + "\n");
     },
     {"--script", "{dir}/script.txt", "--state", "{dir}/state.json"},
     5,
     "klot: {dir}/script.txt:2: cannot write screenshot '{dir}/folder': Is a directory\n",
     [](const Paths& at) { EXPECT_EQ(check_file(at("state.json"), FileCheck::state_json), ""); }},
    {"a recording cut short is kept",
     false,
     [](const Paths& at) {
         write_file(at("session.txt"), OLD);
         // The key line after the header makes this a recording with something played in it, which
         // is what has the run refused. Compare the next case, where only a header and a remark
         // are there and the file is replaced.
         write_file(at("session.txt.partial"), "klot-recording 2\n0 key space\n");
     },
     {"--record", "{dir}/session.txt", "--state", "{dir}/state.json"},
     2,
     "klot: cannot write recording: '{dir}/session.txt.partial' holds a recording that was cut "
     "short; move it away or remove it\n",
     [](const Paths& at) {
         EXPECT_EQ(read_file(at("session.txt")), OLD);
         EXPECT_EQ(read_file(at("session.txt.partial")), "klot-recording 2\n0 key space\n");
         // The refusal comes before any output is made, so even the state file, which has no
         // trouble of its own, is missing.
         EXPECT_FALSE(file_exists(at("state.json")));
     }},
    {"a side file left with nothing played is replaced",
     false,
     [](const Paths& at) {
         write_file(at("session.txt"), OLD);
         write_file(at("session.txt.partial"), "klot-recording 2\n# written by klot 0.9\n");
     },
     {"--record", "{dir}/session.txt", "--state", "{dir}/state.json"},
     0,
     "klot: '{dir}/session.txt.partial', left by a recording cut short before any play, is "
     "replaced\n",
     [](const Paths& at) {
         EXPECT_EQ(check_file(at("session.txt"), FileCheck::recording), "");
         EXPECT_EQ(check_file(at("state.json"), FileCheck::state_json), "");
         // A finished recording leaves just its target; the side file must be gone, or the next
         // run would meet it again.
         EXPECT_FALSE(file_exists(at("session.txt.partial")));
     }},
    {"an empty side file left is replaced",
     false,
     [](const Paths& at) { write_file(at("session.txt.partial"), ""); },
     {"--record", "{dir}/session.txt"},
     0,
     "klot: '{dir}/session.txt.partial', left by a recording cut short before any play, is "
     "replaced\n",
     [](const Paths& at) {
         EXPECT_EQ(check_file(at("session.txt"), FileCheck::recording), "");
         EXPECT_FALSE(file_exists(at("session.txt.partial")));
     }},
    {"two outputs into one file",
     false,
     [](const Paths& at) { write_file(at("x"), OLD); },
     {"--state", "{dir}/x", "--record", "{dir}/./x"},
     2,
     "klot: the state file '{dir}/x' and the recording '{dir}/./x' are one file",
     [](const Paths& at) { EXPECT_EQ(read_file(at("x")), OLD); }},
    {"an output onto the script",
     false,
     [](const Paths& at) {
         write_file(at("script.txt"), "0 key space\n");
         // The recording is aimed at the script through a link, so comparing the two names would
         // not catch it.
         ASSERT_EQ(::symlink("script.txt", at("link.txt").c_str()), 0);
     },
     {"--script", "{dir}/script.txt", "--record", "{dir}/link.txt"},
     2,
     "klot: the recording '{dir}/link.txt' is the script '{dir}/script.txt': it would be "
     "overwritten while it is read\n",
     [](const Paths& at) { EXPECT_EQ(read_file(at("script.txt")), "0 key space\n"); }},
    {"a script's shot line onto the script",
     false,
     [](const Paths& at) { write_file(at("script.txt"), "0 key space\n1 shot script.txt\n"); },
     {"--script", "script.txt"},
     2,
     "klot: script.txt:2: the screenshot 'script.txt' is the script 'script.txt': it would be "
     "overwritten while it is read\n",
     [](const Paths& at) {
         EXPECT_EQ(read_file(at("script.txt")), "0 key space\n1 shot script.txt\n");
     }},
};

void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputPathTest : public ::testing::TestWithParam<OutputCase> {};

std::string with_folder(std::string text, const std::string& folder) {
    // Each search starts again from the front, so the folder's own path must not contain "{dir}",
    // or the loop would never end.
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
        text.replace(at, 5, folder);
    }
    return text;
}

TEST_P(OutputPathTest, LandsWholeOrSaysSo) {
    const OutputCase& c = GetParam();
    // Creating a character device is a privileged call, so for other users these cases are skipped
    // and not failed.
    if (c.needs_root && ::geteuid() != 0) {
        GTEST_SKIP() << "making a device node of our own needs root";
    }
    TemporaryDirectory dir;
    const Paths at{dir};
    if (c.before) {
        c.before(at);
    }
    ProgramCall call;
    call.arguments = {"--headless", "--clock", "12:00:00.00"};
    for (const std::string& argument : expanded(c.arguments, at)) {
        call.arguments.push_back(argument);
    }
    const std::string folder = dir.path("");
    // Set after the case's setup, so files made there get the usual mask, and before the run,
    // because the program inherits it.
    const mode_t old_mask = ::umask(027);
    ProgramRun run;
    { // relative paths in the table are the case's folder's
        // The old working directory is held as an open descriptor, so fchdir can return to it
        // without needing its path.
        const int previous = ::open(".", O_RDONLY | O_DIRECTORY);
        EXPECT_EQ(::chdir(folder.c_str()), 0);
        run = run_program(KLOT_BINARY, call);
        EXPECT_EQ(::fchdir(previous), 0);
        ::close(previous);
    }
    ::umask(old_mask);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    // The folder's path ends in a slash and the table writes "{dir}/null", so the last character
    // is dropped to avoid a double slash in the expected message.
    const std::string err = with_folder(c.err, folder.substr(0, folder.size() - 1));
    if (err.empty()) {
        // Nothing expected needs an exact comparison: every text starts with the empty string, so
        // the prefix check below would pass whatever was printed.
        EXPECT_EQ(run.err, "");
    } else {
        // rfind with position 0 can match only at the very start, which makes it a prefix test;
        // text after the expected part is allowed.
        EXPECT_EQ(run.err.rfind(err, 0), 0u) << run.err;
    }
    if (c.after) {
        c.after(at);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCase, OutputPathTest, ::testing::ValuesIn(CASES),
                         [](const auto& test) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "a private file stays private" becomes
                             // a_private_file_stays_private. Two cases must not end up with the
                             // same name.
                             std::string name;
                             for (char c : std::string{test.param.name}) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// A FIFO is written straight through to its reader, and stays a FIFO.
TEST(OutputPath, AFifoIsWrittenThroughToItsReader) {
    TemporaryDirectory dir;
    const std::string fifo = dir.path("state.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader is opened first and without blocking: a plain open would wait for a writer, and
    // the program's own open for writing would wait for a reader.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ProgramCall call;
    call.arguments = {"--headless", "--state", fifo};
    const ProgramRun run = run_program(KLOT_BINARY, call);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Nobody reads while the program runs, so its whole output has to fit in the pipe's buffer,
    // 65536 bytes by default on Linux. One read afterwards then fetches it all.
    std::string received(65536, '\0');
    const ssize_t got = ::read(reader, received.data(), received.size());
    ::close(reader);
    // A failed or empty read leaves an empty string, which the JSON check below reports.
    received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_TRUE(is_whole_json(received)) << received;
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
}

// A disk that fills before the recording's first byte is written (here a file size limit of
// nothing) leaves no side file to block the next run, and the failure is said once, with the
// file's name; the recording that was there before stays.
TEST(OutputPath, ARecordingThatCannotBeWrittenSaysSoOnceAndLeavesNothingBehind) {
    TemporaryDirectory dir;
    const std::string target = dir.path("session.txt");
    write_file(target, OLD);
    ProgramCall call;
    // The limit is the program's alone: its messages go through a pipe to the test's file.
    call.arguments = {
        "-c",        "trap '' XFSZ; (ulimit -f 0; \"$0\" \"$@\" 2>&1; echo \"exit $?\") | cat",
        KLOT_BINARY, "--headless",
        "--clock",   "12:00:00.00",
        "--record",  target};
    // The shell gets the binary as $0 and the options as "$@". Ignoring XFSZ is inherited by the
    // program, so a write past the limit returns EFBIG and does not kill it. The limit holds in
    // the subshell alone, and the status is echoed because the pipeline's own status is that of
    // cat.
    const ProgramRun run = run_program("/bin/sh", call);
    EXPECT_EQ(run.out, "klot: cannot write recording '" + target +
                           ".partial': " + std::strerror(EFBIG) + "\nexit 5\n");
    EXPECT_EQ(read_file(target), OLD);
    EXPECT_EQ(folder_entries(dir.path("")), std::vector<std::string>{"session.txt"});

    // The same recording without the limit. Even an empty side file would have brought a notice
    // that it is replaced, so silence here confirms that nothing was left.
    call.arguments = {"--headless", "--clock", "12:00:00.00", "--record", target};
    const ProgramRun again = run_program(KLOT_BINARY, call);
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(check_file(target, FileCheck::recording), "");
}

} // namespace
} // namespace klot::testing
