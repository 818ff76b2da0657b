// A kept match's header and last check line read from a file of arbitrary bytes: no crash,
// and what the list shows of it is short and printable whatever the file holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "runtime/kept_matches.h"

namespace {

bool shown_safely(const std::string& text) {
    return text.size() <= 60 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// One folder of the fuzzer's own for the whole run, gone when it ends.
const std::filesystem::path& folder() {
    static const struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string name =
                (std::filesystem::temp_directory_path() / "kept-fuzz-XXXXXX").string();
            path = mkdtemp(name.data()) != nullptr ? name : std::string{};
        }
        ~Folder() { std::filesystem::remove_all(path); }
    } made;
    return made.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (folder().empty()) {
        std::abort();
    }
    const std::filesystem::path path = folder() / "klot-2027-01-04-104232.rec";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const klot::runtime::KeptMatch match = klot::runtime::read_kept_match(path);
    if (!shown_safely(match.played) || !shown_safely(match.way_of_play) ||
        !shown_safely(match.score) || match.cut_short) {
        std::abort();
    }
    return 0;
}
