#include "backends/sdl/start_window.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <SDL.h>

#include "backends/sdl/display_loss.h"
#include "backends/sdl/gamepads.h"
#include "backends/sdl/key_names.h"
#include "backends/sdl/picture_rect.h"
#include "backends/sdl/program_window.h"
#include "backends/sdl/screenshot_file.h"
#include "backends/sdl/window_hotkeys.h"
#include "backends/sdl/window_title.h"
#include "backends/start/pad_commands.h"
#include "backends/start/remembered.h"
#include "backends/start/start_drawing.h"
#include "platform/quit_signal.h"

namespace klot::backends {

namespace {

// Waits are short so that a quit signal landing on another thread is seen soon.
constexpr int EVENT_WAIT_MS = 50;

// The start screen shown now, whose program ends when its display goes away.
const StartRequest* shown_request = nullptr;

void end_without_display() {
    if (shown_request != nullptr && shown_request->display_lost) {
        shown_request->display_lost();
    }
}

// The mouse moved or clicked over the screen's picture; nothing on the bars around it.
std::optional<start::Event> pointer_event(const SDL_Event& event, SDL_Window* window) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    const bool click = event.type == SDL_MOUSEBUTTONDOWN;
    const auto point = click ? screen_point(event.button.x, event.button.y, width, height)
                             : screen_point(event.motion.x, event.motion.y, width, height);
    if (!point) {
        return std::nullopt;
    }
    return start::Pointer{point->x, point->y, click};
}

// The event the start screen reads from a window's event, if any: a key by its name, which
// the screen takes as a command or, while a key is being chosen, as that key.
std::optional<start::Event> start_event(const SDL_Event& event, session::KeyReading reading,
                                        SDL_Window* window) {
    if (event.type == SDL_MOUSEMOTION ||
        (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT)) {
        return pointer_event(event, window);
    }
    if (event.type == SDL_KEYDOWN) {
        return start::KeyPressed{key_name(reading, event.key.keysym)};
    }
    if (event.type == SDL_TEXTINPUT && event.text.text[0] != 0 &&
        static_cast<unsigned char>(event.text.text[0]) < 0x80) {
        return start::Typed{static_cast<char32_t>(event.text.text[0])};
    }
    return std::nullopt;
}

// The way to play the runtime starts as it is; false for a networked one, made here first.
bool take_play(const start::Play& play, StartRequest& request) {
    if (std::holds_alternative<start::TwoPlayers>(play)) {
        request.choice = StartChoice::two_players;
        return true;
    }
    if (const auto* recording = std::get_if<start::WatchRecording>(&play)) {
        request.choice = StartChoice::watch;
        request.watch_path = recording->path;
        return true;
    }
    if (const auto* computer = std::get_if<start::AgainstComputer>(&play)) {
        request.choice = StartChoice::computer;
        request.choices.computer_left = computer->computer_side == start::Side::left;
        request.choices.computer_level = computer->level; // "play again" plays the last match's
        return true;
    }
    return false;
}

// The keys the start screen takes: none pressed before it showed, nor the repeats of a key
// held since then, so that Escape pressed twice or held to end a match does not end the
// program as well.
class FreshKeys {
  public:
    FreshKeys() : shown_at_(SDL_GetTicks()) {}

    bool fresh(const SDL_Event& event) {
        if (event.type == SDL_TEXTINPUT) {
            return !before_shown(event.text.timestamp);
        }
        if (event.type != SDL_KEYDOWN) {
            return true;
        }
        const SDL_Scancode key = event.key.keysym.scancode;
        if (event.key.repeat == 0 && !before_shown(event.key.timestamp)) {
            pressed_here_.set(static_cast<std::size_t>(key));
        }
        return pressed_here_.test(static_cast<std::size_t>(key));
    }

  private:
    bool before_shown(Uint32 timestamp) const {
        return static_cast<Sint32>(timestamp - shown_at_) < 0;
    }

    Uint32 shown_at_;
    std::bitset<SDL_NUM_SCANCODES> pressed_here_;
};

// The start screen's title: the game's name, and for a while where a screenshot went.
class StartTitle {
  public:
    void show(std::string note) {
        note_ = std::move(note);
        until_ = std::chrono::steady_clock::now() + NOTE_SHOWN_FOR;
    }
    std::string text() const {
        TitleNotes notes;
        if (std::chrono::steady_clock::now() < until_) {
            notes.message = note_;
        }
        return window_title(notes);
    }

  private:
    std::string note_;
    std::chrono::steady_clock::time_point until_{};
};

// What the screen offers of the request's: the kept matches to watch.
start::Offer offer_of(const StartRequest& request) {
    start::Offer offer;
    offer.watching = request.watching;
    for (const std::string& path : request.recording_paths) {
        offer.recordings.push_back({path});
    }
    offer.recording_labels = request.recording_labels;
    return offer;
}

// The screen's choices into the request, and to be remembered.
void keep_choices(const start::StartScreen& screen, StartRequest& request) {
    request.choices = start::remembered_of(screen.choices());
    request.keys = screen.choices().keys;
    if (request.remember) {
        request.remember(request.choices, request.keys);
    }
}

// The start screen in the program's window: it reads the window's events until the player
// starts a match or quits.
class StartWindow {
  public:
    StartWindow(StartRequest& request, ProgramWindow& window)
        : request_(request), window_(window),
          screen_(start::choices_from(request.choices, request.keys),
                  request.after_match ? window.last_play : std::nullopt, offer_of(request)) {}

    void run() {
        request_.choice = StartChoice::quit;
        pads_.open(false, true);
        bool done = false;
        while (!done && !closed_ && !platform::quit_signalled()) {
            start::draw_start_screen(screen_, pixels_);
            window_.display.present_if_due(pixels_);
            window_.display.set_title(title_.text());
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, wait_ms()) != 0) {
                done = handle(event);
            }
            done = done || take_pads();
        }
        if (request_.choice != StartChoice::quit && request_.choice != StartChoice::watch) {
            window_.last_play = screen_.play(); // what "play again" plays
        }
    }

  private:
    // One event of the window; true once the screen is done.
    bool handle(const SDL_Event& event) {
        if (event.type == SDL_QUIT) {
            return true;
        }
        if (pads_.handle(event, SDL_GetTicks())) {
            return false;
        }
        if (event.type == SDL_WINDOWEVENT) {
            window_.display.handle(event.window);
            return false;
        }
        // While a key is chosen every key goes to the screen, which says why it cannot be one;
        // a held key's repeats are not another key.
        if (event.type == SDL_KEYDOWN && screen_.choosing_key() && event.key.repeat != 0) {
            return false;
        }
        if (event.type == SDL_KEYDOWN && !screen_.choosing_key() && window_key(event.key)) {
            return false;
        }
        if (event.type == SDL_MOUSEMOTION && !pointer_moved(event.motion)) {
            return false;
        }
        auto start_event_read =
            start_event(event, screen_.choices().keys.reading, window_.display.window());
        return start_event_read && keys_.fresh(event) && take(*start_event_read);
    }

    // How long to wait for an event: no longer than until a held pad repeats.
    int wait_ms() const {
        const std::optional<std::uint32_t> next = pads_.next_time();
        if (!next) {
            return EVENT_WAIT_MS;
        }
        const auto until = static_cast<std::int32_t>(*next - SDL_GetTicks());
        return std::clamp(until, 0, EVENT_WAIT_MS);
    }

    // The pads' presses due by now, as the screen's commands; true once the screen is done.
    bool take_pads() {
        pads_.update(SDL_GetTicks(), true);
        while (const std::optional<platform::KeyPress> press = pads_.next()) {
            const std::optional<start::Command> command = start::command_of_pad(*press);
            if (command && take(*command)) {
                return true;
            }
        }
        return false;
    }

    // Feeds one event to the screen; true once the screen is done.
    bool take(const start::Event& event) {
        const start::Action action = screen_.handle(event);
        if (action == start::Action::save || action == start::Action::start) {
            keep_choices(screen_, request_);
        }
        if (action == start::Action::quit) {
            request_.choice = StartChoice::quit;
            return true;
        }
        if (action != start::Action::start || waiting_ || !watchable()) {
            return false; // a wait under way takes no second start
        }
        return take_play(screen_.play(), request_) || play_online();
    }

    // False for a recording chosen that cannot be opened: the screen says why and stays.
    bool watchable() { return screen_.open_chosen(request_.open_recording); }

    // Hosts or joins while the screen keeps answering; true once the match is made or the
    // window closed.
    bool play_online() {
        NetStart outcome;
        if (!request_.open_host || !request_.join) {
            outcome.problem = "this klot plays no networked matches";
        } else if (std::holds_alternative<start::HostMatch>(screen_.play())) {
            outcome = request_.open_host();
            if (outcome.problem.empty()) {
                screen_.show_host_code(outcome.code, outcome.port);
                outcome = request_.await_joiner(waiting_on(start::Page::host_wait));
            }
        } else {
            const auto& join = std::get<start::JoinMatch>(screen_.play());
            outcome = request_.join(join.address, join.code, waiting_on(start::Page::join));
        }
        if (outcome.made) {
            request_.choice = StartChoice::networked;
            return true;
        }
        if (!outcome.problem.empty() && !closed_) {
            screen_.show_problem(outcome.problem);
        }
        return closed_;
    }

    // Asked between slices of a wait: the window answers, and the wait goes on while its page
    // stays (Escape leaves it) and the window is open.
    std::function<bool()> waiting_on(start::Page page) {
        return [this, page] {
            waiting_ = true;
            start::draw_start_screen(screen_, pixels_);
            window_.display.present_if_due(pixels_);
            SDL_Event event;
            while (!closed_ && screen_.page() == page && SDL_PollEvent(&event) != 0) {
                closed_ = handle(event);
            }
            closed_ = closed_ || (screen_.page() == page && take_pads());
            waiting_ = false;
            return !closed_ && screen_.page() == page && !platform::quit_signalled();
        };
    }

    // The pointer resting where it was when the screen showed leaves the cursor on its line.
    bool pointer_moved(const SDL_MouseMotionEvent& motion) {
        if (!pointer_rest_) {
            pointer_rest_ = SDL_Point{motion.x, motion.y};
        }
        moved_ = moved_ || motion.x != pointer_rest_->x || motion.y != pointer_rest_->y;
        return moved_;
    }

    // Alt+Enter and the screenshot keys do here what they do in a match; true for those keys.
    bool window_key(const SDL_KeyboardEvent& key) {
        const WindowHotkey hotkey = window_hotkey_of(key.keysym);
        if (hotkey == WindowHotkey::fullscreen && key.repeat == 0) {
            window_.display.toggle_fullscreen();
        } else if (hotkey == WindowHotkey::screenshot && key.repeat == 0) {
            title_.show(save_screenshot(pixels_, request_.screenshot_folder));
        }
        return hotkey != WindowHotkey::none;
    }

    StartRequest& request_;
    ProgramWindow& window_;
    start::StartScreen screen_;
    platform::Framebuffer pixels_;
    FreshKeys keys_;
    Gamepads pads_;
    StartTitle title_;
    bool waiting_ = false;                  // a networked wait is under way
    bool closed_ = false;                   // the window was closed during one
    std::optional<SDL_Point> pointer_rest_; // where the pointer first showed
    bool moved_ = false;                    // it has moved from there since
};

} // namespace

void run_start_window(StartRequest& request) {
    const std::shared_ptr<ProgramWindow> window = program_window(request.window);
    request.window = window;
    if (!window->display.open(request.scale, request.fullscreen, window_title({}))) {
        request.choice = StartChoice::no_display;
        return;
    }
    shown_request = &request;
    watch_for_display_loss(end_without_display);
    // Until the window closes: from a match's end to the next start screen, and in the player.
    on_display_loss_between_screens(request.display_lost);
    SDL_StartTextInput();
    StartWindow(request, *window).run();
    SDL_StopTextInput();
    shown_request = nullptr;
    if (request.choice == StartChoice::quit) {
        window->close();
    }
}

} // namespace klot::backends
