// The script parser on arbitrary bytes: no crash, and every script it accepts reads back the
// same after it is written out again line by line.
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "session/script.h"

namespace {

using namespace klot::platform;
using namespace klot::session;

// Holds when neither event has a check, and fails when just one of them does. The early return
// also means both are present by the time their fields and screens are compared.
bool same_check(const Event& a, const Event& b) {
    if (!a.check || !b.check) {
        return a.check == b.check;
    }
    return a.check->fields == b.check->fields && a.check->screen == b.check->screen;
}

bool same_event(const Event& a, const Event& b) {
    if (a.kind != b.kind || a.path != b.path || a.byte != b.byte || a.how != b.how ||
        !same_check(a, b)) {
        return false;
    }
    // Clock events are compared as format_clock writes them, since the written line can carry no
    // finer difference than that. Their frame and press are not looked at.
    if (a.kind == EventKind::clock) {
        return format_clock(a.clock) == format_clock(b.clock);
    }
    return a.frame == b.frame && a.press.entry == b.press.entry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_script(std::string{text}, "fuzz.txt");
    if (auto* error = std::get_if<ScriptError>(&parsed)) {
        // A refusal has to name a line, counted from 1, and give a reason.
        if (error->line < 1 || error->message.empty()) {
            std::abort();
        }
        return 0;
    }
    const Script& script = std::get<Script>(parsed);
    // The events' lines carry no header, so a script past version 1 needs it put back first.
    std::string written = script.version > 1 ? recording_header() : "";
    const std::vector<Event> events = events_of(script);
    if (events.size() != script.events) {
        std::abort();
    }
    for (const Event& event : events) {
        written += format_line(event);
        written += '\n';
    }
    auto again = parse_script(written, "again.txt");
    const Script* reread = std::get_if<Script>(&again);
    // The counts have to agree before the loop below compares the two lists index by index.
    if (reread == nullptr || reread->events != script.events) {
        std::abort();
    }
    const std::vector<Event> reread_events = events_of(*reread);
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!same_event(events[i], reread_events[i])) {
            std::abort();
        }
    }
    return 0;
}
