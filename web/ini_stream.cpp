// An INI reader for the browser builds, which have no inih library: lines of "[section]",
// "name = value" or "name: value", comments from ';' or '#' at a line's start or ';' after a
// blank, indented lines continuing the entry above, a UTF-8 byte-order mark ignored.
#include <ini.h>

#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// The text before an inline comment: a ';' at the start or after a blank.
std::string_view before_comment(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == ';' &&
            (at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1])) != 0)) {
            return text.substr(0, at);
        }
    }
    return text;
}

struct Parser {
    ini_handler handler;
    void* user;
    std::string section;
    std::string name; // the entry an indented line continues
    int error = 0;

    void fail(int line) {
        if (error == 0) {
            error = line;
        }
    }
    void entry(int line, std::string_view value) {
        if (handler(user, section.c_str(), name.c_str(), std::string{value}.c_str()) == 0) {
            fail(line);
        }
    }
    void read(int line, std::string_view raw) {
        const std::string_view text = trimmed(raw);
        const bool indented = !raw.empty() && text.size() < raw.size() &&
                              std::isspace(static_cast<unsigned char>(raw.front())) != 0;
        if (text.empty() || text.front() == ';' || text.front() == '#') {
            return;
        }
        if (indented && !name.empty()) {
            entry(line, trimmed(before_comment(text)));
            return;
        }
        const std::string_view code = before_comment(text);
        if (code.front() == '[') {
            const std::size_t end = code.find(']');
            if (end == std::string_view::npos) {
                fail(line);
                return;
            }
            section = std::string{code.substr(1, end - 1)};
            name.clear();
            return;
        }
        const std::size_t separator = code.find_first_of("=:");
        if (separator == std::string_view::npos) {
            fail(line);
            return;
        }
        name = std::string{trimmed(code.substr(0, separator))};
        entry(line, trimmed(code.substr(separator + 1)));
    }
};

} // namespace

extern "C" int ini_parse_stream(ini_reader reader, void* stream, ini_handler handler, void* user) {
    std::array<char, INI_MAX_LINE> buffer{};
    Parser parser{handler, user, "", "", 0};
    int line = 0;
    while (reader(buffer.data(), static_cast<int>(buffer.size()), stream) != nullptr) {
        std::string_view text{buffer.data()};
        if (++line == 1 && text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        parser.read(line, text);
    }
    return parser.error;
}
