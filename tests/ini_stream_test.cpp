// The browser builds' INI reader against the inih library the desktop build uses: the same
// entries, in the same order, and the same line reported for what is malformed or refused.
#include <ini.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// Our reader, built into this test under another name beside inih's.
extern "C" int web_ini_parse_stream(ini_reader reader, void* stream, ini_handler handler,
                                    void* user);

namespace {

struct Lines {
    std::string_view rest;
};

char* next_line(char* out, int size, void* stream) {
    auto& lines = *static_cast<Lines*>(stream);
    if (lines.rest.empty()) {
        return nullptr;
    }
    const std::size_t newline = lines.rest.find('\n');
    std::size_t length = newline == std::string_view::npos ? lines.rest.size() : newline + 1;
    length = std::min(length, static_cast<std::size_t>(size - 1));
    lines.rest.copy(out, length);
    out[length] = '\0';
    lines.rest.remove_prefix(length);
    return out;
}

struct Reading {
    std::vector<std::string> entries;
    int result = 0;
};

int take(void* user, const char* section, const char* name, const char* value) {
    auto& entries = static_cast<Reading*>(user)->entries;
    entries.push_back(std::string{section} + "|" + name + "|" + value);
    return std::string_view{name} != "refused";
}

using Parse = int (*)(ini_reader, void*, ini_handler, void*);

Reading read_with(Parse parse, std::string_view text) {
    Reading reading;
    Lines lines{text};
    reading.result = parse(next_line, &lines, take, &reading);
    return reading;
}

TEST(IniStreamTest, ReadsAsInihDoes) {
    const std::string texts[] = {
        "[window]\nscale = 2\nfullscreen = false\n",
        "\xEF\xBB\xBF[window]\nscale=3",
        "; a comment\n# another\n\n[window]\n  scale :  4  ; inline\nfullscreen = yes;not a "
        "comment\n",
        "[window]\nscale = 2\n  continued\n",
        "name before any section = 1\n",
        "[ spaced ]\nkey = value with = and : inside\n",
        "[window\nscale = 2\n",
        "[window]\nno separator here\nscale = 2\nalso none\n",
        "[window]\nrefused = 1\nscale = 2\n",
        "[window]\nkey ; comment = 1\n",
        "[window] ; trailing\nkey=\n",
        std::string(300, 'x') + " = 1\n[w]\nk = v\n", // longer than a line may be
    };
    for (const std::string& text : texts) {
        const Reading ours = read_with(web_ini_parse_stream, text);
        const Reading theirs = read_with(ini_parse_stream, text);
        EXPECT_EQ(ours.entries, theirs.entries) << text;
        EXPECT_EQ(ours.result, theirs.result) << text;
    }
}

} // namespace
