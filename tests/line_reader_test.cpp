#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/line_reader.h"
#include "support/run_program.h"

namespace klot::testing {
namespace {

// Lines enough to fill the buffer a few times over.
std::string numbered_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "line " + std::to_string(i) + " " +
                std::string(static_cast<std::size_t>(i % 50), 'x') + "\n";
    }
    return text;
}

std::vector<std::string> every_line(files::LineReader& reader) {
    std::vector<std::string> lines;
    while (auto line = reader.next()) {
        lines.emplace_back(line->text);
    }
    return lines;
}

// Seeking back to where a line began reads on from there as the first reading did, within the
// buffer, past it (the kept file read again), in memory, and forth again.
TEST(LineReaderTest, ASeekBackReadsOnAsTheFirstReadingDid) {
    const std::string text = numbered_lines(40'000); // over 1 MB
    ASSERT_GT(text.size(), 3 * files::LineReader::BUFFER_BYTES);
    TemporaryDirectory files;
    write_file(files.path("lines"), text);
    auto kept = std::make_shared<files::KeptFile>();
    kept->descriptor = files::FileDescriptor(::open(files.path("lines").c_str(), O_RDONLY));
    ASSERT_TRUE(kept->descriptor.valid());
    kept->end = text.size();
    kept->version = *files::FileVersion::of(kept->descriptor.get());
    for (const bool in_memory : {false, true}) {
        files::LineReader reader =
            in_memory ? files::LineReader{std::string_view{text}} : files::LineReader{kept};
        std::vector<std::uint64_t> offsets;
        std::vector<std::string> lines;
        while (auto line = reader.next()) {
            lines.emplace_back(line->text);
            offsets.push_back(reader.offset());
        }
        ASSERT_EQ(lines.size(), 40'000u);
        // From the end back to lines in the buffer, then far back, then forth.
        for (const std::size_t at : {39'990u, 39'000u, 10u, 0u, 25'000u, 20'000u, 39'998u}) {
            reader.seek(offsets[at]);
            const std::vector<std::string> again = every_line(reader);
            ASSERT_EQ(again.size(), lines.size() - at - 1) << at << (in_memory ? " in memory" : "");
            EXPECT_EQ(again.front(), lines[at + 1]) << at;
            EXPECT_EQ(again.back(), lines.back()) << at;
        }
    }
}

} // namespace
} // namespace klot::testing
