#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "session/script.h"

namespace klot::session::net {

// One side's own script in a networked match. Its ahead lines are key presses for their
// frames, sent a delay ahead; its key lines end pauses, one each, whatever their frame (as a
// recording writes them); an end line ends the match for both at its frame; shots and state
// files are this side's own, at their frames. Clock lines give way to the host's clock. It is
// read as the match goes: only the lines between a pause's key and the next are held.
class SideScript {
  public:
    explicit SideScript(const std::shared_ptr<const Script>& script);

    // The ahead lines up to this frame not yet taken, at most limit of them (the rest come
    // with the next frame); frames are asked for in order.
    std::vector<platform::KeyPress> keys_for(std::uint64_t frame, std::size_t limit);
    bool ends_by(std::uint64_t frame) const { return end_ && *end_ <= frame; }
    // The key that ends the next pause; nothing once the script has none left.
    std::optional<platform::KeyPress> next_pause_key();
    // The shot and state lines due at this frame, in their order.
    std::vector<Event> actions_due(std::uint64_t frame);

  private:
    // Reads one more event into its queue; false after the last.
    bool read_one();
    // Reads on past every event up to this frame.
    void read_through(std::uint64_t frame);

    std::shared_ptr<const Script> script_; // keeps its file open
    std::optional<EventReader> reader_;    // read as the match asks, so length costs no memory
    std::optional<std::uint64_t> last_frame_;
    std::deque<Event> aheads_;
    std::deque<platform::KeyPress> pause_keys_;
    std::deque<Event> actions_;
    std::optional<std::uint64_t> end_;
};

} // namespace klot::session::net
