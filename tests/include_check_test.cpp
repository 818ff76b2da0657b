// The include check the build and CI run: an include with a '..' part gets past the layer
// roots, so it is refused with its place; every other include is let through in silence.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/virtual_display.h"

namespace klot::testing {
namespace {

// Found from the parent of KLOT_DATA, so the data and tools folders must stay side by side. A
// trailing slash on KLOT_DATA would break this, as parent_path would then give the data folder
// itself.
const std::string CHECKER =
    (std::filesystem::path(KLOT_DATA).parent_path() / "tools/check_includes.sh").string();

struct IncludeCase {
    const char* name;
    const char* file; // under the tree's src
    const char* text;
    const char* refused; // the place named, "" when the file passes
};

// Hands the script to bash as an argument, so it needs no execute permission, but bash has to be
// on the PATH.
ProgramRun check(const std::string& folder) {
    ProgramCall call;
    call.arguments = {CHECKER, folder};
    return run_program(*program_on_path("bash"), call);
}

TEST(IncludeCheck, RefusesAnIncludeThatClimbsOutOfItsFolder) {
    // The line number counts blank lines too, so the first case is refused at 3. The last two must
    // pass: one has no '..' part, the other has its climbing include in a comment and two dots
    // inside a file name.
    const std::vector<IncludeCase> cases{
        {"a service reaching up to the runtime", "services/screen.cpp",
         "#include \"services/machine.h\"\n\n#include \"../runtime/entry.h\"\n",
         "services/screen.cpp:3"},
        {"the window reaching across to the headless backend", "backends/sdl/bell_tone.cpp",
         "#include <SDL.h>\n#include \"../headless/headless_platform.h\"\n",
         "backends/sdl/bell_tone.cpp:2"},
        {"through a layer's own root", "game/game.cpp", "#include \"game/../runtime/entry.h\"\n",
         "game/game.cpp:1"},
        {"in angle brackets, spaced", "session/script.h", "  #  include <../runtime/outcome.h>\n",
         "session/script.h:1"},
        {"a header of its own layer", "services/machine.cpp",
         "#include \"services/machine.h\"\n#include \"text_output.h\"\n", ""},
        {"a comment and a name with dots", "files/png_file.cpp",
         "// #include \"../runtime/entry.h\"\n#include \"files/png..h\"\n", ""},
    };
    for (const IncludeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case, so the one file in it is the sole source of output.
        TemporaryDirectory tree;
        const std::filesystem::path file = std::filesystem::path(tree.path("src")) / c.file;
        std::filesystem::create_directories(file.parent_path());
        write_file(file.string(), c.text);
        const ProgramRun run = check(tree.path("src"));
        EXPECT_EQ(run.err, "");
        // An empty place means that the file must pass.
        if (*c.refused == 0) {
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_EQ(run.exit_status, 1);
            EXPECT_EQ(run.out.rfind(tree.path("src/") + c.refused + ": ", 0), 0u) << run.out;
            // The first line break is also the last character, so exactly one line was printed.
            EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
        }
    }
}

TEST(IncludeCheck, NamesEveryClimbingIncludeInOrder) {
    TemporaryDirectory tree;
    std::filesystem::create_directories(tree.path("src/game"));
    write_file(tree.path("src/game/a.cpp"), "#include \"../x.h\"\nint a;\n#include \"../y.h\"\n");
    write_file(tree.path("src/game/b.h"), "#include \"../z.h\"\n");
    const ProgramRun run = check(tree.path("src"));
    EXPECT_EQ(run.exit_status, 1);
    const std::string at = tree.path("src/game/");
    const std::string why = ": an include climbs out of its folder with '..': ";
    EXPECT_EQ(run.out, at + "a.cpp:1" + why + "#include \"../x.h\"\n" + at + "a.cpp:3" + why +
                           "#include \"../y.h\"\n" + at + "b.h:1" + why + "#include \"../z.h\"\n");
}

} // namespace
} // namespace klot::testing
