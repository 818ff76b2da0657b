// A whole headless game driven by arbitrary bytes read as a script of key events.
#include <algorithm>
#include <memory>
#include <string_view>
#include <variant>

#include "fuzz/game_fuzz_support.h"
#include "session/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace klot::platform;
    using namespace klot::session;
    auto parsed = parse_script({reinterpret_cast<const char*>(data), size}, "fuzz.txt");
    auto* script = std::get_if<Script>(&parsed);
    if (script == nullptr) {
        return 0;
    }
    // Files named by the input are not written: the script is played without those lines.
    std::string kept = script->version > 1 ? recording_header() : "";
    for (const Event& event : events_of(*script)) {
        if (event.kind != EventKind::shot && event.kind != EventKind::state) {
            kept += format_line(event) + "\n";
        }
    }
    auto played = parse_script(std::move(kept), "fuzz.txt");
    if (std::get_if<Script>(&played) == nullptr) {
        std::abort(); // what we write must read back
    }
    BackendOptions options;
    options.session.script = std::make_shared<const Script>(std::get<Script>(std::move(played)));
    klot::fuzz::run_whole_game(options);
    return 0;
}
