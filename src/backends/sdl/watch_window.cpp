/*
 * Runs an interactive replay viewer as one loop on the calling thread. Each round moves the player
 * on by the time that has passed, collects the result of a finished GIF export, refreshes the
 * title and picture where they changed, then waits briefly for one SDL event. Key and mouse events
 * become player commands, timeline drags, screenshots or exports, and their effect shows in the
 * next round. The entry function at the end opens or reuses the window, runs the loop and decides
 * whether the window stays open afterwards.
 */
#include "backends/sdl/watch_window.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <SDL.h>

#include "backends/sdl/display_loss.h"
#include "backends/sdl/export_job.h"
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

// Looks at the key alone, not at its modifiers, so key_down has to rule out window hotkeys before
// it acts on the result. The equals key counts as plus because on many layouts plus is its shifted
// form.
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

// Keeps references to the request and the display, so both must outlive it, and the display must
// be open already. The request's replay must be set, since the constructor dereferences it.
class WatchWindow {
  public:
    WatchWindow(WatchRequest& request, WindowDisplay& display)
        : request_(request), display_(display), player_(*request.replay) {}

    void run() {
        Clock::time_point last = Clock::now();
        // A quit signal ends the loop without marking the request closed; only SDL_QUIT does that.
        while (!done_ && !platform::quit_signalled()) {
            const Clock::time_point now = Clock::now();
            player_.pass(std::chrono::duration<double>(now - last).count());
            last = now;
            // Taken before the title is built, so that the outcome replaces the export's progress
            // text in the same round.
            if (auto outcome = export_.take_outcome()) {
                show_note(std::move(*outcome));
            }
            if (!note_.empty() && now >= note_until_) {
                note_.clear();
            }
            update_title();
            show();
            SDL_Event event;
            // At most one event is handled per round. An arriving event ends the wait early, so
            // the timeout only bounds how long an idle round lasts.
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
        // A current note wins over the export text, which comes back once the note expires if the
        // export is still running.
        notes.message = note_.empty() && export_.running() ? exporting_ : note_;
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
        const watch::PlayerPicture now = watch::picture_of(player_);
        // Drawing is skipped while the player's visible state is the same as last time; an empty
        // shown_ forces it.
        if (!shown_ || *shown_ != now) {
            shown_ = now;
            watch::draw_player(player_, picture_);
        }
        // Called even when nothing was drawn: a picture drawn in an earlier round may still be
        // waiting for its display refresh.
        display_.present_if_due(picture_);
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT:
            // Tells run_watch_window to close even a window the caller handed in; Escape leaves
            // this flag alone.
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
                const auto [x, y] = screen_point(event.button.x, event.button.y);
                drag_.press(player_, x, y);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            // Releasing whichever button ends the drag, though only the left one starts it.
            drag_.release();
            break;
        case SDL_MOUSEMOTION:
            drag_.move(player_, screen_point(event.motion.x, event.motion.y).first);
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
            show_note(save_screenshot(request_.replay->screen(), request_.screenshot_folder));
        } else if (key.keysym.sym == SDLK_g && hotkey == WindowHotkey::none && key.repeat == 0) {
            // Ignores key repeat, as the other one-off actions do; player commands below accept
            // it, so holding an arrow key keeps stepping frames.
            export_marked_part();
        } else if (auto command = command_of(key.keysym); command && hotkey == WindowHotkey::none) {
            player_.command(*command);
        }
    }

    // The part marked, as a GIF beside the screenshots, written on a thread of its own while
    // the player goes on; the title says so meanwhile.
    void export_marked_part() {
        if (!request_.export_gif) {
            return;
        }
        const watch::MarkedPart part = player_.marked_part();
        // The callback, folder and marked frames are copied into the job, so the export thread
        // reads neither the request nor the player while this thread changes them. The stop token
        // is handed on as a function the writer can poll.
        auto work = [write = request_.export_gif, folder = request_.screenshot_folder,
                     part](const std::stop_token& stop) {
            return save_gif(folder, [&](const std::string& path) {
                return write(part.from, part.to, path, [&stop] { return stop.stop_requested(); });
            });
        };
        // On refusal exporting_ keeps its old text, which still describes the export under way.
        if (!export_.start(std::move(work))) {
            show_note("a GIF is being exported already; one at a time");
            return;
        }
        exporting_ = "exporting frames " + std::to_string(part.from) + " to " +
                     std::to_string(part.to) + "\u2026";
    }

    void show_note(std::string note) {
        // A new note replaces the one showing and restarts its time.
        note_ = std::move(note);
        note_until_ = Clock::now() + NOTE_SHOWN_FOR;
    }

    // A point of the window as a point of the game's screen; off the screen (-1, -1) while
    // the window shows no picture.
    std::pair<int, int> screen_point(int x, int y) const {
        int width = 0;
        int height = 0;
        // Mouse events come in window coordinates, so the picture is placed by the window's size,
        // not by the renderer's output size, which can differ on high-density displays.
        SDL_GetWindowSize(display_.window(), &width, &height);
        const SDL_Rect picture = picture_rect(width, height);
        if (picture.w <= 0 || picture.h <= 0) {
            return {-1, -1};
        }
        // Multiplying before dividing keeps the precision of integers: with a picture twice the
        // screen's width starting at x = 10, a click at 111 gives 101 / 2 = 50. Points in the bars
        // are not clamped and can fall outside the screen.
        return {(x - picture.x) * platform::SCREEN_WIDTH / picture.w,
                (y - picture.y) * platform::SCREEN_HEIGHT / picture.h};
    }

    WatchRequest& request_;
    WindowDisplay& display_;
    watch::ReplayPlayer player_;
    platform::Framebuffer picture_;
    std::optional<watch::PlayerPicture> shown_;
    watch::TimelineDrag drag_;
    bool done_ = false;
    std::string note_;
    Clock::time_point note_until_{};
    std::string title_;
    std::string exporting_; // the title's note while an export is under way
    ExportJob export_;      // the last member: an export still under way stops first
};

} // namespace

void run_watch_window(WatchRequest& request) {
    // Must be read before the next lines store a window in the request, or it would always be
    // false.
    const bool own_window = !request.window;
    const std::shared_ptr<ProgramWindow> window = program_window(request.window);
    request.window = window;
    // A window that is already open returns true at once and keeps its present size and mode.
    if (!window->display.open(request.scale, request.fullscreen, window_title({}))) {
        request.shown = false;
        return;
    }
    request.shown = true;
    on_display_loss_between_screens(request.display_lost); // the player watches for none itself
    // The temporary is destroyed at the end of this statement, so its export job is gone before
    // the window can be closed below.
    WatchWindow(request, window->display).run();
    if (own_window || request.closed) {
        window->close();
    }
}

} // namespace klot::backends
