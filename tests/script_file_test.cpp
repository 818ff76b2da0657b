// A script file is checked line by line and read again as it plays, a piece at a time: its
// length costs no memory, and a file written to after it was read is not played.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "files/line_reader.h"
#include "platform/quit_signal.h"
#include "runtime/script_loading.h"
#include "session/script.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

// Each line once, with lines longer and shorter than the reader's buffer crossing its edges.
std::string many_lines(int count) {
    // The first line makes the text a recording, which changes how an unfinished last line is
    // treated. Every seventh line ends in CR LF and the others in LF, so both kinds of line end
    // can fall on a buffer edge.
    std::string text = "klot-recording 2\r\nclock 12:00:00.50\n";
    for (int line = 0; line < count; ++line) {
        text += std::to_string(line) + (line % 7 == 0 ? " key space\r\n" : " ahead a\n");
        // The comment lines give no event but still count as lines, which tests the numbering of
        // the events after them.
        if (line % 1000 == 0) {
            text += "# " + std::string(4000, 'x') + "\n";
        }
    }
    return text;
}

std::vector<std::string> lines_of(const session::Script& script) {
    std::vector<std::string> lines;
    session::EventReader reader(script);
    while (std::optional<session::Event> event = reader.next()) {
        // The line number is part of the text compared, so a reader that miscounts skipped lines
        // fails even when its events are right.
        lines.push_back(format_line(*event) + " @" + std::to_string(event->line));
    }
    // next() gives nothing both at the end and after a failure. Only failure() tells a complete
    // list from one cut short.
    EXPECT_EQ(reader.failure(), std::nullopt);
    return lines;
}

runtime::LoadedScript loaded_from(const std::string& path) {
    runtime::LoadedScript loaded = runtime::load_script(path);
    // These checks report without stopping the test, so callers still have to assert the script
    // before they use it.
    EXPECT_EQ(loaded.failure, "");
    EXPECT_TRUE(loaded.script != nullptr);
    return loaded;
}

TEST(ScriptFile, PlaysTheEventsItsTextHolds) {
    TemporaryDirectory folder;
    // Besides a long text there is one with a byte order mark, a recording cut off in its last
    // line, a plain script without a final line end, and an empty file.
    for (const std::string& text :
         {many_lines(200'000), "\xef\xbb\xbf" + many_lines(10), many_lines(3) + "12 ahead",
          std::string{"0 key space\n1 end"}, std::string{}}) {
        const std::string path = folder.path("script.txt");
        write_file(path, text);
        const runtime::LoadedScript loaded = loaded_from(path);
        ASSERT_TRUE(loaded.script);
        // Parsing the same text in memory gives the expected events, so file and memory are held
        // to one behaviour.
        auto in_memory = session::parse_script(text, path);
        ASSERT_TRUE(std::holds_alternative<session::Script>(in_memory));
        const auto& script = std::get<session::Script>(in_memory);
        EXPECT_EQ(lines_of(*loaded.script), lines_of(script)) << text.substr(0, 60);
        EXPECT_EQ(loaded.script->events, script.events);
        // In the third text six whole lines come before the unfinished "12 ahead", so the cut line
        // is 7. The other texts have no cut line.
        EXPECT_EQ(loaded.script->cut_line, script.cut_line);
    }
}

TEST(ScriptFile, ABadLineFarIntoTheFileIsNamedByItsLine) {
    TemporaryDirectory folder;
    const std::string path = folder.path("long.txt");
    std::string text;
    for (int line = 0; line < 300'000; ++line) {
        text += std::to_string(line) + " ahead z\n";
    }
    write_file(path, text + "300000 jump\n");
    EXPECT_EQ(runtime::load_script(path).failure, path + ":300001: unknown directive 'jump'");
}

// A file's name reaches the terminal as the other names do, its unprintable bytes as \xNN.
TEST(ScriptFile, ABadLineIsNamedByAFileNameThatCannotStirTheTerminal) {
    TemporaryDirectory folder;
    // The name holds an escape byte and a line feed. Only these two are rewritten in the message,
    // and the printable "[2J" stays as it is.
    const std::string path = folder.path("bad\x1b[2J\n.txt");
    write_file(path, "0 jump\n");
    EXPECT_EQ(runtime::load_script(path).failure,
              folder.path("bad\\x1b[2J\\x0a.txt:1: unknown directive 'jump'"));
}

TEST(ScriptFile, WrittenToAfterItWasReadItIsNotPlayed) {
    TemporaryDirectory folder;
    const std::string path = folder.path("script.txt");
    write_file(path, many_lines(100'000));
    const runtime::LoadedScript loaded = loaded_from(path);
    ASSERT_TRUE(loaded.script);
    EXPECT_EQ(runtime::changed_since_loaded(loaded), std::nullopt);

    session::EventReader reader(*loaded.script);
    // One event is taken first, so that the reader is in the middle of the file when the file
    // changes.
    ASSERT_TRUE(reader.next());
    // The temporary stream closes at the end of this statement, so the new bytes are in the file
    // before the next check.
    std::ofstream(path, std::ios::app) << "100000 ahead z\n"; // in place, as an editor may
    EXPECT_EQ(runtime::changed_since_loaded(loaded),
              "klot: script '" + path + "' was changed after it was read; it is not played");
    // Starts at 1 for the event already taken.
    int events = 1;
    while (reader.next()) {
        ++events;
    }
    // Events read before the change may still be handed out, so only an upper bound can be tested.
    EXPECT_LT(events, 100'000) << "the reader read on from a file that changed";
    ASSERT_TRUE(reader.failure());
    // rfind with position 0 matches only at the start. The line where the reader stops is left
    // open, as it depends on how far it had read.
    EXPECT_EQ(reader.failure()->rfind("'" + path +
                                          "': it was changed after it was read; the run stops "
                                          "at line ",
                                      0),
              0u)
        << *reader.failure();
}

// A quit signal ends the first reading of a file, however long, as it ends a wait for a pipe.
TEST(ScriptFile, AQuitSignalStopsItsFirstReading) {
    // In this style the child process runs the test binary afresh, so the handlers and the raised
    // signal stay out of the process running the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TemporaryDirectory folder;
    const std::string path = folder.path("script.txt");
    write_file(path, many_lines(100'000));
    // The signal is raised before loading starts, so the result does not hang on timing. Status 0
    // needs all three: interrupted, no script, and no failure text. Anything else ends in 3.
    EXPECT_EXIT(
        {
            platform::install_quit_signals();
            std::raise(SIGTERM);
            const runtime::LoadedScript loaded = runtime::load_script(path);
            std::_Exit(loaded.interrupted && !loaded.script && loaded.failure.empty() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// A pipe is read once, as it comes: what plays is a copy of it, with the file's results.
TEST(ScriptFile, AScriptFromAPipePlaysAsTheSameFileDoes) {
    TemporaryDirectory folder;
    const std::string text = many_lines(50'000) + "60000 end\n";
    write_file(folder.path("script.txt"), text);
    ProgramCall from_file;
    from_file.arguments = {"--headless", "--script", folder.path("script.txt"), "--state",
                           folder.path("file.json")};
    ProgramCall from_pipe;
    from_pipe.arguments = {"--headless", "--script", "/dev/stdin", "--state",
                           folder.path("pipe.json")};
    // A pipe cannot be rewound, so this run has to do with a single pass over the bytes.
    from_pipe.input = Input::pipe;
    from_pipe.input_bytes = text;
    const ProgramRun file_run = run_program(KLOT_BINARY, from_file);
    const ProgramRun pipe_run = run_program(KLOT_BINARY, from_pipe);
    EXPECT_EQ(file_run.exit_status, 0) << file_run.err;
    EXPECT_EQ(pipe_run.exit_status, 0) << pipe_run.err;
    EXPECT_EQ(pipe_run.err, "");
    // The end states must be equal, which shows that both runs played the same events at the same
    // frames.
    EXPECT_EQ(read_file(folder.path("pipe.json")), read_file(folder.path("file.json")));
}

// Longer than any limit a whole file in memory once had: what klot records, it plays back.
TEST(LongRecording, WhatIsRecordedVerifiesWhateverItsLength) {
    // The limit is 256 MiB, or 268,435,456 bytes, so 12,000,000 frames pass it once a frame takes
    // more than about 22.4 bytes in the recording.
    constexpr std::uint64_t FRAMES = 12'000'000;
    constexpr std::int64_t OLD_LIMIT = std::int64_t{256} << 20;
    TemporaryDirectory folder;
    const std::string script = folder.path("keys.txt");
    const std::string recording = folder.path("long.rec");
    {
        // The inner scope closes the stream, so that the whole script is written out before the
        // program opens it.
        std::ofstream out(script);
        out << "0 key space\n";
        // Frame 0 has the space key, so the loop starts at 1 and gives each later frame one key.
        for (std::uint64_t frame = 1; frame < FRAMES; ++frame) {
            out << frame << (frame % 2 == 0 ? " key a\n" : " key down\n");
        }
    }
    ProgramCall record;
    record.arguments = {"--headless", "--clock",      "12:00:00.00",          "--script",
                        script,       "--max-frames", std::to_string(FRAMES), "--record",
                        recording};
    const ProgramRun made = run_program(KLOT_BINARY, record);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    ::unlink(script.c_str());
    struct stat info {};
    ASSERT_EQ(::stat(recording.c_str(), &info), 0);
    // Keeps the test honest: with a shorter recording format the file could drop below the limit,
    // and the replay would then prove nothing about length.
    EXPECT_GT(info.st_size, OLD_LIMIT);

    ProgramCall verify;
    verify.arguments = {"--verify", recording};
    const ProgramRun verified = run_program(KLOT_BINARY, verify);
    EXPECT_EQ(verified.exit_status, 0) << verified.err;
    // The message may come on either output stream, so both are searched. It names the full frame
    // count, which rules out a check that stopped early.
    EXPECT_NE((verified.out + verified.err)
                  .find(recording + ": verified " + std::to_string(FRAMES) + " frames"),
              std::string::npos)
        << verified.err;
}

} // namespace
} // namespace klot::testing
