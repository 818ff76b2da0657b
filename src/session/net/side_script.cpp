#include "session/net/side_script.h"

#include <algorithm>

namespace klot::session::net {

SideScript::SideScript(const std::shared_ptr<const Script>& script) {
    if (!script) {
        return;
    }
    EventReader reader(*script);
    while (std::optional<Event> next = reader.next()) {
        const Event& event = *next;
        switch (event.kind) {
        case EventKind::ahead:
            aheads_.push_back(event);
            break;
        case EventKind::key:
            pause_keys_.push_back(event.press);
            break;
        case EventKind::shot:
        case EventKind::state:
            actions_.push_back(event);
            break;
        case EventKind::end:
            end_ = end_ ? std::min(*end_, event.frame) : event.frame;
            break;
        case EventKind::clock: // the host's clock seeds the match
        case EventKind::input: // standard input is not a networked side's keyboard
        case EventKind::check: // checks are compared with the other side instead
            break;
        }
    }
}

std::vector<platform::KeyPress> SideScript::keys_for(std::uint64_t frame, std::size_t limit) {
    std::vector<platform::KeyPress> keys;
    while (!aheads_.empty() && aheads_.front().frame <= frame && keys.size() < limit) {
        keys.push_back(aheads_.front().press);
        aheads_.pop_front();
    }
    return keys;
}

std::optional<platform::KeyPress> SideScript::next_pause_key() {
    if (pause_keys_.empty()) {
        return std::nullopt;
    }
    platform::KeyPress press = pause_keys_.front();
    pause_keys_.pop_front();
    return press;
}

std::vector<Event> SideScript::actions_due(std::uint64_t frame) {
    std::vector<Event> due;
    while (!actions_.empty() && actions_.front().frame <= frame) {
        due.push_back(actions_.front());
        actions_.pop_front();
    }
    return due;
}

} // namespace klot::session::net
