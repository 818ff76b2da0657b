/*
 * Deals one script out to the parts of a match that need it, reading it once from front to back.
 * read_one sorts events into three queues: ahead keys, pause keys, and shots and states. The
 * public methods read as far as they need and then take from their own queue, so an event met
 * early waits there for its turn.
 */
#include "session/net/side_script.h"

#include <utility>

namespace klot::session::net {

SideScript::SideScript(const std::shared_ptr<const Script>& script) : script_(script) {
    if (!script_) {
        return;
    }
    reader_.emplace(*script_);
    if (script_->end_line) {
        end_ = script_->end_line->frame; // the first: no later line has a smaller frame
    }
}

bool SideScript::read_one() {
    std::optional<Event> next = reader_ ? reader_->next() : std::nullopt;
    if (!next) {
        // Without a reader later calls end at once, just as for a side without a script.
        reader_.reset();
        return false;
    }
    last_frame_ = next->frame;
    switch (next->kind) {
    case EventKind::ahead:
        aheads_.push_back(std::move(*next));
        break;
    case EventKind::key:
        pause_keys_.push_back(next->press);
        break;
    case EventKind::shot:
    case EventKind::state:
        actions_.push_back(std::move(*next));
        break;
    case EventKind::end:   // known from the start
    case EventKind::clock: // the host's clock seeds the match
    case EventKind::input: // standard input is not a networked side's keyboard
    case EventKind::check: // checks are compared with the other side instead
        break;
    }
    return true;
}

// Stops after the first event beyond the frame, which is then already queued. With events at 8, 10
// and 12, asking for 10 also reads 12.
void SideScript::read_through(std::uint64_t frame) {
    while ((!last_frame_ || *last_frame_ <= frame) && read_one()) {
    }
}

std::vector<platform::KeyPress> SideScript::keys_for(std::uint64_t frame, std::size_t limit) {
    read_through(frame);
    std::vector<platform::KeyPress> keys;
    while (!aheads_.empty() && aheads_.front().frame <= frame && keys.size() < limit) {
        keys.push_back(aheads_.front().press);
        aheads_.pop_front();
    }
    return keys;
}

std::optional<platform::KeyPress> SideScript::next_pause_key() {
    // May read far past the present frame; ahead keys, shots and states met on the way stay
    // queued.
    while (pause_keys_.empty() && read_one()) {
    }
    if (pause_keys_.empty()) {
        return std::nullopt;
    }
    platform::KeyPress press = pause_keys_.front();
    pause_keys_.pop_front();
    return press;
}

std::vector<Event> SideScript::actions_due(std::uint64_t frame) {
    read_through(frame);
    std::vector<Event> due;
    while (!actions_.empty() && actions_.front().frame <= frame) {
        due.push_back(actions_.front());
        actions_.pop_front();
    }
    return due;
}

} // namespace klot::session::net
