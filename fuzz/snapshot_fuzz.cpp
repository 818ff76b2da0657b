// The save-state reader on arbitrary bytes: no crash, and a snapshot it accepts is written to
// a file that reads again to the same file. The first byte chooses whether the header's
// version, size and checksum are set right for the body, so that mutations reach the body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/snapshot_file.h"

namespace {

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return hash;
}

std::string hex64(std::uint64_t value) {
    std::string digits(16, '0');
    for (std::size_t i = 16; i-- > 0; value >>= 4) {
        digits[i] = "0123456789abcdef"[value & 15];
    }
    return digits;
}

// The body after a blank line under a header of this klot's, with its size and checksum.
std::string with_true_header(std::string_view file) {
    const std::size_t blank = file.find("\n\n");
    const std::string_view body = blank == std::string_view::npos ? file : file.substr(blank + 2);
    std::string text = std::string{klot::runtime::SNAPSHOT_MARK} + " " +
                       std::to_string(klot::runtime::SNAPSHOT_VERSION) +
                       "\nklot " KLOT_VERSION "\nclock 07:15:42.31\nframe 300\n";
    text += "size " + std::to_string(body.size()) + "\nchecksum " + hex64(fnv1a(body)) + "\n\n";
    text += body;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace klot::runtime;
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string file = (data[0] & 1) != 0 ? with_true_header(rest) : std::string{rest};
    auto read = parse_snapshot(file, "fuzz.state");
    if (const auto* reason = std::get_if<std::string>(&read)) {
        if (reason->empty() || reason->find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    const std::string written = snapshot_file_text(std::get<Snapshot>(read));
    auto again = parse_snapshot(written, "fuzz.state");
    if (!std::holds_alternative<Snapshot>(again) ||
        snapshot_file_text(std::get<Snapshot>(again)) != written) {
        std::abort();
    }
    return 0;
}
