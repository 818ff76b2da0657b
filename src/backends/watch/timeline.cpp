/*
 * Maps frames to columns of the bar and pointer positions back to frames, and paints the band from
 * the player's state. x_of and frame_at scale over the same BAR_WIDTH - 1 steps, so the first and
 * last frames fall on the bar's end pixels. A drag changes nothing here but the player's position,
 * which the next drawing reads back.
 */
#include "backends/watch/timeline.h"

#include <algorithm>

#include "services/text_output.h"

namespace klot::watch {

namespace {

constexpr std::uint8_t PAPER = 0;
constexpr std::uint8_t BAR_INK = 8;
constexpr std::uint8_t PLAYED_INK = 3;
constexpr std::uint8_t POINT_INK = 14;
constexpr std::uint8_t CURSOR_INK = 15;
constexpr std::uint8_t TEXT_INK = 7;
constexpr std::uint8_t MARK_INK = 12;

// Rounds to the nearest column by adding half of last_frame first: frame 1200 of 3600 gives
// (728400 + 1800) / 3600 = 202, so x is 218. A last frame of 0 would divide by zero.
int x_of(std::uint64_t frame, std::uint64_t last_frame) {
    if (last_frame == 0) {
        return BAR_LEFT;
    }
    const auto span = static_cast<std::uint64_t>(BAR_WIDTH - 1);
    return BAR_LEFT +
           static_cast<int>((std::min(frame, last_frame) * span + last_frame / 2) / last_frame);
}

} // namespace

std::optional<std::uint64_t> frame_at(int x, int y, std::uint64_t last_frame) {
    if (y < TIMELINE_TOP || y >= platform::SCREEN_HEIGHT) {
        return std::nullopt;
    }
    const int along = std::clamp(x - BAR_LEFT, 0, BAR_WIDTH - 1);
    // Frames can share a column, so the way back is not exact: x 218 of 3600 frames gives (727200
    // + 303) / 607 = 1198.
    const auto span = static_cast<std::uint64_t>(BAR_WIDTH - 1);
    return (static_cast<std::uint64_t>(along) * last_frame + span / 2) / span;
}

std::string status_line(const ReplayPlayer& player) {
    std::string line = player.playing() ? "playing " : "paused  ";
    line += player.speed_text();
    line += "   frame " + std::to_string(player.frame());
    line += " of " + std::to_string(player.replay().last_frame());
    const auto& points = player.replay().points();
    // Needs the points in ascending order. A point on the current frame counts: with points at 100
    // and 250, frame 250 gives 2.
    const auto scored = std::upper_bound(points.begin(), points.end(), player.frame());
    line += "   point " + std::to_string(scored - points.begin());
    line += " of " + std::to_string(points.size());
    return line;
}

void draw_timeline(const ReplayPlayer& player, platform::Framebuffer& screen) {
    const std::uint64_t last = player.replay().last_frame();
    screen.fill_rect(0, TIMELINE_TOP, platform::SCREEN_WIDTH,
                     platform::SCREEN_HEIGHT - TIMELINE_TOP, PAPER);
    screen.fill_rect(BAR_LEFT, BAR_TOP, BAR_WIDTH, BAR_HEIGHT, BAR_INK);
    const int reached = x_of(player.frame(), last);
    screen.fill_rect(BAR_LEFT, BAR_TOP, reached - BAR_LEFT + 1, BAR_HEIGHT, PLAYED_INK);
    for (const std::uint64_t point : player.replay().points()) {
        screen.fill_rect(x_of(point, last), BAR_TOP - 2, 1, BAR_HEIGHT + 4, POINT_INK);
    }
    for (const auto mark : {player.marked_from(), player.marked_to()}) {
        if (mark) {
            screen.fill_rect(x_of(*mark, last), BAR_TOP - 3, 1, BAR_HEIGHT + 6, MARK_INK);
        }
    }
    // Painted after the points and marks so that they cannot hide it; the max keeps it from
    // starting left of the bar.
    screen.fill_rect(std::max(BAR_LEFT, reached - 1), BAR_TOP - 3, 3, BAR_HEIGHT + 6, CURSOR_INK);
    services::draw_text(screen, STATUS_ROW, 3, status_line(player), TEXT_INK);
}

PlayerPicture picture_of(const ReplayPlayer& player) {
    const bool timeline = player.timeline_shown();
    // The status stays empty while the timeline is hidden, so a change of speed alone does not
    // make two pictures differ.
    return {player.frame(), timeline, timeline ? status_line(player) : "", player.marked_from(),
            player.marked_to()};
}

void draw_player(const ReplayPlayer& player, platform::Framebuffer& picture) {
    picture.restore(player.replay().screen());
    if (player.timeline_shown()) {
        draw_timeline(player, picture);
    }
}

bool TimelineDrag::press(ReplayPlayer& player, int x, int y) {
    const auto frame = frame_at(x, y, player.replay().last_frame());
    if (frame) {
        player.seek(*frame);
    }
    dragging_ = frame.has_value();
    return dragging_;
}

void TimelineDrag::move(ReplayPlayer& player, int x) {
    player.touched();
    if (dragging_) {
        // BAR_TOP lies inside the band, so frame_at has a value here for whatever x; past the
        // bar's ends it gives the first or last frame.
        player.seek(*frame_at(x, BAR_TOP, player.replay().last_frame()));
    }
}

} // namespace klot::watch
