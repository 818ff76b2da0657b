#include "backends/sdl/watch_window.h"

#include <chrono>
#include <optional>
#include <string>

#include <SDL.h>

#include "backends/sdl/picture_rect.h"
#include "backends/sdl/program_window.h"
#include "backends/sdl/screenshot_file.h"
#include "backends/sdl/window_hotkeys.h"
#include "backends/sdl/window_title.h"
#include "backends/watch/replay_player.h"
#include "backends/watch/timeline.h"
#include "platform/quit_signal.h"

namespace klot::backends {

namespace {

using Clock = std::chrono::steady_clock;

// Short waits while playing, so that frames come on time; longer ones while nothing moves,
// short enough that a quit signal landing on another thread is seen soon.
constexpr int PLAYING_WAIT_MS = 2;
constexpr int PAUSED_WAIT_MS = 50;

std::optional<watch::Command> command_of(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_SPACE:
        return watch::Command::play_pause;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        return watch::Command::faster;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        return watch::Command::slower;
    case SDLK_RIGHT:
    case SDLK_PERIOD:
        return watch::Command::frame_forward;
    case SDLK_LEFT:
    case SDLK_COMMA:
        return watch::Command::frame_back;
    case SDLK_PAGEDOWN:
        return watch::Command::next_point;
    case SDLK_PAGEUP:
        return watch::Command::previous_point;
    case SDLK_HOME:
        return watch::Command::to_start;
    case SDLK_END:
        return watch::Command::to_end;
    case SDLK_LEFTBRACKET:
        return watch::Command::mark_from;
    case SDLK_RIGHTBRACKET:
        return watch::Command::mark_to;
    default:
        return std::nullopt;
    }
}

// What is on the screen, so that it is drawn again only when something of it changed.
struct Shown {
    std::uint64_t frame = 0;
    bool timeline = false;
    std::string status;
    std::optional<std::uint64_t> marked_from;
    std::optional<std::uint64_t> marked_to;
    friend bool operator==(const Shown&, const Shown&) = default;
};

class WatchWindow {
  public:
    WatchWindow(WatchRequest& request, WindowDisplay& display)
        : request_(request), display_(display), player_(*request.replay) {}

    void run() {
        Clock::time_point last = Clock::now();
        while (!done_ && !platform::quit_signalled()) {
            const Clock::time_point now = Clock::now();
            player_.pass(std::chrono::duration<double>(now - last).count());
            last = now;
            if (!note_.empty() && now >= note_until_) {
                note_.clear();
            }
            update_title();
            show();
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event,
                                     player_.playing() ? PLAYING_WAIT_MS : PAUSED_WAIT_MS) != 0) {
                handle(event);
            }
        }
    }

  private:
    // "watching r.rec — paused at frame 120 of 3600, 1x", or "— playing at 2x": what a
    // window manager or a test sees of where the player stands.
    std::string title() const {
        TitleNotes notes;
        notes.match = "watching " + request_.name + " — ";
        if (player_.playing()) {
            notes.match += "playing at " + player_.speed_text();
        } else {
            notes.match += "paused at frame " + std::to_string(player_.frame()) + " of " +
                           std::to_string(request_.replay->last_frame()) + ", " +
                           player_.speed_text();
        }
        notes.message = note_;
        return window_title(notes);
    }

    void update_title() {
        std::string now = title();
        if (now != title_) {
            title_ = std::move(now);
            display_.set_title(title_);
        }
    }

    void show() {
        const Shown now{player_.frame(), player_.timeline_shown(),
                        player_.timeline_shown() ? watch::status_line(player_) : "",
                        player_.marked_from(), player_.marked_to()};
        if (!shown_ || *shown_ != now) {
            shown_ = now;
            picture_.restore(request_.replay->screen());
            if (now.timeline) {
                watch::draw_timeline(player_, picture_);
            }
        }
        display_.present_if_due(picture_);
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT:
            request_.closed = true;
            done_ = true;
            break;
        case SDL_WINDOWEVENT:
            display_.handle(event.window);
            shown_.reset();
            break;
        case SDL_KEYDOWN:
            key_down(event.key);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                dragging_ = seek_at(event.button.x, event.button.y);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            dragging_ = false;
            break;
        case SDL_MOUSEMOTION:
            player_.touched();
            if (dragging_) {
                seek_at(event.motion.x, event.motion.y, true);
            }
            break;
        default:
            break;
        }
    }

    void key_down(const SDL_KeyboardEvent& key) {
        const WindowHotkey hotkey = window_hotkey_of(key.keysym);
        if (key.keysym.sym == SDLK_ESCAPE) {
            done_ = true;
        } else if (hotkey == WindowHotkey::fullscreen && key.repeat == 0) {
            display_.toggle_fullscreen();
        } else if (hotkey == WindowHotkey::screenshot && key.repeat == 0) {
            // The recorded game's picture alone, without the timeline.
            note_ = save_screenshot(request_.replay->screen(), request_.screenshot_folder);
            note_until_ = Clock::now() + NOTE_SHOWN_FOR;
        } else if (key.keysym.sym == SDLK_g && hotkey == WindowHotkey::none && key.repeat == 0) {
            export_marked_part();
        } else if (auto command = command_of(key.keysym); command && hotkey == WindowHotkey::none) {
            player_.command(*command);
        }
    }

    // The part marked, as a GIF beside the screenshots.
    void export_marked_part() {
        if (!request_.export_gif) {
            return;
        }
        const watch::MarkedPart part = player_.marked_part();
        note_ = save_gif(request_.screenshot_folder, [&](const std::string& path) {
            return request_.export_gif(part.from, part.to, path);
        });
        note_until_ = Clock::now() + NOTE_SHOWN_FOR;
    }

    // Seeks to the frame under a point of the window; false when it is not on the timeline.
    bool seek_at(int x, int y, bool dragged = false) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(display_.window(), &width, &height);
        const SDL_Rect picture = picture_rect(width, height);
        if (picture.w <= 0 || picture.h <= 0) {
            return false;
        }
        const int screen_x = (x - picture.x) * platform::SCREEN_WIDTH / picture.w;
        // A drag goes on along the bar wherever the mouse goes up or down.
        const int screen_y =
            dragged ? watch::BAR_TOP : (y - picture.y) * platform::SCREEN_HEIGHT / picture.h;
        const auto frame = watch::frame_at(screen_x, screen_y, request_.replay->last_frame());
        if (frame) {
            player_.seek(*frame);
        }
        return frame.has_value();
    }

    WatchRequest& request_;
    WindowDisplay& display_;
    watch::ReplayPlayer player_;
    platform::Framebuffer picture_;
    std::optional<Shown> shown_;
    bool dragging_ = false;
    bool done_ = false;
    std::string note_;
    Clock::time_point note_until_{};
    std::string title_;
};

} // namespace

void run_watch_window(WatchRequest& request) {
    const bool own_window = !request.window;
    const std::shared_ptr<ProgramWindow> window = program_window(request.window);
    request.window = window;
    if (!window->display.open(request.scale, request.fullscreen, window_title({}))) {
        request.shown = false;
        return;
    }
    request.shown = true;
    WatchWindow(request, window->display).run();
    if (own_window || request.closed) {
        window->close();
    }
}

} // namespace klot::backends
