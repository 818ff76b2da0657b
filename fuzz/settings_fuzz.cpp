// The settings reader on arbitrary text: no crash, a refused text gives the defaults and a
// one-line printable reason, and accepted settings are written to a text that reads the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/settings.h"

namespace {

bool printable_line(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace klot::runtime;
    const SettingsRead read =
        parse_settings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read.problem.empty()) {
        if (!(read.settings == Settings{}) || !printable_line(read.problem)) {
            std::abort();
        }
        return 0;
    }
    const SettingsRead again = parse_settings(format_settings(read.settings));
    if (!again.problem.empty() || !(again.settings == read.settings)) {
        std::abort();
    }
    return 0;
}
