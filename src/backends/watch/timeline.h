#pragma once
// The timeline over the bottom of the picture: a bar with the frame reached, the points and
// the part marked for export as marks, and a line saying where the replay stands and how it plays.

#include <cstdint>
#include <optional>
#include <string>

#include "backends/watch/replay_player.h"
#include "platform/framebuffer.h"

namespace klot::watch {

// The band of the screen the timeline covers: the last two text rows.
constexpr int TIMELINE_TOP = platform::SCREEN_HEIGHT - 32;
constexpr int BAR_LEFT = 16;
constexpr int BAR_WIDTH = platform::SCREEN_WIDTH - 2 * BAR_LEFT;
constexpr int BAR_TOP = TIMELINE_TOP + 4;
constexpr int BAR_HEIGHT = 8;
constexpr int STATUS_ROW = 30; // the text row of the status line

// The frame a point of the screen picks on the timeline; nothing above the timeline.
std::optional<std::uint64_t> frame_at(int x, int y, std::uint64_t last_frame);

// "playing 2x   frame 1200 of 3600   F12 saves the picture"
std::string status_line(const ReplayPlayer& player);

// Draws the timeline over the screen's bottom rows.
void draw_timeline(const ReplayPlayer& player, platform::Framebuffer& screen);

// What the player's picture shows, so that a host draws it again only when something changed.
struct PlayerPicture {
    std::uint64_t frame = 0;
    bool timeline = false;
    std::string status;
    std::optional<std::uint64_t> marked_from;
    std::optional<std::uint64_t> marked_to;
    friend bool operator==(const PlayerPicture&, const PlayerPicture&) = default;
};
PlayerPicture picture_of(const ReplayPlayer& player);

// The recorded picture, with the timeline over it while it shows.
void draw_player(const ReplayPlayer& player, platform::Framebuffer& picture);

// A press on the timeline seeks to the frame under it, and a drag from there goes on seeking
// along the bar wherever the pointer goes up or down; points are the screen's 640 x 480.
class TimelineDrag {
  public:
    // False when the point is not on the timeline.
    bool press(ReplayPlayer& player, int x, int y);
    // The pointer moved: the timeline shows, and a drag seeks.
    void move(ReplayPlayer& player, int x);
    void release() { dragging_ = false; }

  private:
    bool dragging_ = false;
};

} // namespace klot::watch
