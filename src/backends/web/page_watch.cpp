#include "backends/web/page_watch.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <emscripten.h>

#include "backends/backends.h"
#include "backends/watch/player_keys.h"
#include "backends/watch/replay_player.h"
#include "backends/watch/timeline.h"
#include "backends/web/page_hooks.h"
#include "backends/web/page_keys.h"

namespace klot::backends {

namespace {

// How long the player yields to the browser between two looks at its events and the time.
constexpr unsigned FRAME_MS = 16;
constexpr double MS_PER_SECOND = 1000;

// Where the player stands, as JSON, or an empty text once it is gone.
EM_JS(void, page_player_shown, (const char* json, int size),
      { Module.klotPage.player(new TextDecoder().decode(HEAPU8.subarray(json, json + size))); });

// The file of the recording shown, or an empty text once the player is gone.
EM_JS(void, page_watching, (const char* path, int size),
      { Module.klotPage.watching(new TextDecoder().decode(HEAPU8.subarray(path, path + size))); });

std::string number_or_null(const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

std::string points_json(const std::vector<std::uint64_t>& points) {
    std::string out;
    for (const std::uint64_t point : points) {
        out += (out.empty() ? "" : ",") + std::to_string(point);
    }
    return out;
}

// For the page's tests and tools: the frame shown, how the player plays, where points fell.
std::string player_json(const watch::ReplayPlayer& player) {
    return "{\"frame\":" + std::to_string(player.frame()) +
           ",\"last\":" + std::to_string(player.replay().last_frame()) +
           ",\"playing\":" + (player.playing() ? "true" : "false") + ",\"speed\":\"" +
           player.speed_text() + "\",\"timeline\":" + (player.timeline_shown() ? "true" : "false") +
           ",\"from\":" + number_or_null(player.marked_from()) +
           ",\"to\":" + number_or_null(player.marked_to()) + ",\"points\":[" +
           points_json(player.replay().points()) + "]}";
}

// The player in the canvas, fed by the keys and the pointer, until Escape or the page ends it.
class PageWatch {
  public:
    explicit PageWatch(WatchRequest& request)
        : request_(request), player_(*request.replay),
          keys_([this](const platform::KeyPress& press) { presses_.push_back(press); }) {}

    void run();
    void pointer(int x, int y, bool pressed);
    void pointer_up() { drag_.release(); }
    void end() {
        request_.closed = true;
        ended_ = true;
    }

  private:
    void take_keys();
    void show();

    WatchRequest& request_;
    watch::ReplayPlayer player_;
    PageKeys keys_;
    std::deque<platform::KeyPress> presses_;
    watch::TimelineDrag drag_;
    std::optional<watch::PlayerPicture> shown_;
    platform::Framebuffer picture_;
    std::vector<std::uint8_t> rgba_;
    bool ended_ = false;
};

PageWatch* current_watch = nullptr;

void PageWatch::run() {
    double last = emscripten_get_now();
    show();
    while (!ended_) {
        emscripten_sleep(FRAME_MS);
        const double now = emscripten_get_now();
        player_.pass((now - last) / MS_PER_SECOND);
        last = now;
        take_keys();
        if (!ended_) {
            show();
        }
    }
    page_player_shown("", 0);
}

void PageWatch::take_keys() {
    while (!presses_.empty() && !ended_) {
        const platform::KeyPress press = presses_.front();
        presses_.pop_front();
        if (platform::name_of(press) == "escape") {
            ended_ = true;
        } else if (auto command = watch::command_of_key(press)) {
            player_.command(*command);
        }
    }
}

void PageWatch::pointer(int x, int y, bool pressed) {
    if (pressed) {
        drag_.press(player_, x, y);
    } else {
        drag_.move(player_, x);
    }
}

void PageWatch::show() {
    const watch::PlayerPicture now = watch::picture_of(player_);
    if (shown_ && *shown_ == now) {
        return;
    }
    shown_ = now;
    watch::draw_player(player_, picture_);
    show_on_page(picture_, rgba_);
    const std::string json = player_json(player_);
    page_player_shown(json.c_str(), static_cast<int>(json.size()));
}

} // namespace

void run_page_watch(WatchRequest& request) {
    request.shown = true;
    PageWatch player(request);
    current_watch = &player;
    page_watching(request.path.c_str(), static_cast<int>(request.path.size()));
    player.run();
    page_watching("", 0);
    current_watch = nullptr;
}

bool end_page_watch() {
    if (current_watch == nullptr) {
        return false;
    }
    current_watch->end();
    return true;
}

} // namespace klot::backends

extern "C" {

// The mouse or a finger at a point of the canvas, in its 640 x 480 pixels, while the player
// shows: pressed 1 when it went down there, 0 when it moved.
EMSCRIPTEN_KEEPALIVE void klot_page_player_pointer(int x, int y, int pressed) {
    if (klot::backends::current_watch != nullptr) {
        klot::backends::current_watch->pointer(x, y, pressed != 0);
    }
}

// The mouse button or the finger went up.
EMSCRIPTEN_KEEPALIVE void klot_page_player_pointer_up() {
    if (klot::backends::current_watch != nullptr) {
        klot::backends::current_watch->pointer_up();
    }
}
}
