#include "backends/sdl/window_platform.h"
#include "backends/backends.h"

#include <algorithm>
#include <string>
#include <thread>

#include "backends/sdl/chosen_keys.h"
#include "backends/sdl/display_loss.h"
#include "backends/sdl/pc_keyboard.h"
#include "backends/sdl/screenshot_file.h"
#include "backends/sdl/window_hotkeys.h"
#include "backends/sdl/window_title.h"
#include "backends/start/help_overlay.h"
#include "platform/quit_signal.h"

namespace klot::backends {

namespace {

// Behind the wall clock by more than this, the machine clock starts afresh instead of
// rushing frames to catch up: a few frames at the start pace.
constexpr std::chrono::milliseconds MAX_LAG{100};
constexpr auto NO_LIMIT = std::chrono::steady_clock::time_point::max();
// SIGINT and SIGTERM may land on any of SDL's threads and leave the main one asleep: waits
// are cut into pieces this long, so the quit they ask for is seen soon.
constexpr std::chrono::milliseconds LONGEST_WAIT{100};
// How long the title shows the speed after it changed.
constexpr std::chrono::seconds SPEED_NOTE{2};

// The window open now, whose run ends when its display goes away.
WindowPlatform* shown_window = nullptr;

void end_without_display() {
    if (shown_window != nullptr) {
        shown_window->display_went_away();
    }
}

} // namespace

std::unique_ptr<platform::Platform> make_window_platform(session::BackendOptions options) {
    return std::make_unique<WindowPlatform>(std::move(options));
}

WindowPlatform::WindowPlatform(session::BackendOptions options)
    : options_(std::move(options)), window_(program_window(options_.window)),
      display_(window_->display), session_(*this, options_.session),
      waits_(session_, *this, options_.session.script != nullptr) {
    if (options_.match) {
        begin_match();
    }
}

WindowPlatform::~WindowPlatform() {
    close_display();
}

bool WindowPlatform::open_display() {
    if (shown_) {
        return true;
    }
    if (!display_.open(options_.scale, options_.fullscreen, window_title({}))) {
        return false;
    }
    shown_ = true;
    shown_window = this;
    watch_for_display_loss(end_without_display);
    if (!options_.mute) {
        sound_.open();
    }
    gamepads_.open(options_.pads_swapped);
    SDL_StartTextInput();
    if (options_.await_match && !options_.match) {
        await_joiner();
    }
    return true;
}

void WindowPlatform::display_went_away() {
    keep_guessed_lines();
    session_.finish();
    if (options_.display_lost) {
        options_.display_lost();
    }
}

void WindowPlatform::close_display() {
    keep_guessed_lines();
    session_.finish();
    if (options_.match) {
        options_.match->finish(frames(), session_.end_how());
    }
    if (!shown_) {
        return;
    }
    shown_ = false;
    if (options_.window_closed) {
        options_.window_closed(display_.layout());
    }
    SDL_StopTextInput();
    gamepads_.close();
    sound_.close();
    shown_window = nullptr;
    if (!options_.window) {
        window_->close(); // a window of the run's own goes with it; a shared one stays open
    }
}

void WindowPlatform::bell() {
    if (!rollback_.again()) { // a frame played again rang its bell when first played
        platform::Platform::bell();
        sound_.ring();
    }
}

platform::TimeOfDay WindowPlatform::time_of_day() {
    return session_.time_of_day();
}

platform::InputSource WindowPlatform::input_source() {
    return session_.input_source(platform::Platform::input_source());
}

std::optional<std::uint8_t> WindowPlatform::read_input_byte() {
    return session_.read_input_byte([this] { return platform::Platform::read_input_byte(); });
}

platform::Flow WindowPlatform::deliver_due_events() {
    if (rollback_.guesses()) {
        return guess_match_frame(); // it takes the window's events only at the present
    }
    pump_events();
    if (options_.match) {
        return run_match_frame();
    }
    if (session_.deliver_due_events() == platform::Flow::quit) {
        quit_ = true;
    }
    return flow();
}

platform::Flow WindowPlatform::let_time_pass(double seconds) {
    session_.time_passes(seconds);
    if (rollback_.again()) {
        return flow(); // a frame played again is not shown: it had its time when first played
    }
    pump_events();
    display_.present_if_due(screen()); // the frame just drawn, before any sleep
    hold_while_paused();
    const Clock::time_point now = Clock::now();
    if (!deadline_ || now - *deadline_ > MAX_LAG) {
        deadline_ = now;
    }
    const double slowed = frames() > 0 ? rollback_.slowed_by(frames() - 1) : 0.0;
    *deadline_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, seconds) * (1.0 + slowed)));
    sleep_until(*deadline_);
    return flow();
}

platform::WaitEnd WindowPlatform::wait_key_down(std::uint32_t ticks) {
    settle_keys();
    display_.present_if_due(screen());
    if (rollback_.guesses()) {
        if (const std::optional<platform::WaitEnd> settled = settle_match_pause()) {
            return *settled;
        }
    }
    const platform::WaitEnd end =
        options_.match ? wait_match_pause(ticks) : waits_.wait_key_down(ticks);
    deadline_.reset(); // the pause took its own time: machine time starts afresh
    return end;
}

void WindowPlatform::settle_keys() {
    pump_events();
    // A key whose character is still on its way was pressed before the pause began.
    while (!quit_ && pairing_.waiting_since()) {
        wait_step(NO_LIMIT);
    }
}

void WindowPlatform::pump_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        handle_event(event);
    }
    after_events();
}

void WindowPlatform::after_events() {
    quit_ = quit_ || platform::quit_signalled();
    pairing_.expire(SDL_GetTicks());
    update_gamepads();
    deliver_presses();
    update_title();
}

void WindowPlatform::wait_for_events(Seconds until) {
    wait_step(until == NEVER
                  ? NO_LIMIT
                  : Clock::time_point{std::chrono::duration_cast<Clock::duration>(until)});
}

void WindowPlatform::sleep_until(Clock::time_point until) {
    while (!quit_ && Clock::now() < until) {
        wait_step(until);
    }
}

void WindowPlatform::wait_step(Clock::time_point until) {
    wait_event(wake_time(until));
    // The rest of what is queued first: a key's character, queued with the key, must meet it
    // before the key's wait for it is judged, however late a busy machine lets this run.
    pump_events();
    display_.present_if_due(screen());
}

WindowPlatform::Clock::time_point WindowPlatform::wake_time(Clock::time_point until) {
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = until;
    if (const std::optional<Clock::time_point> present = display_.next_present(screen())) {
        wake = std::min(wake, *present);
    }
    if (auto since = pairing_.waiting_since()) {
        const Uint32 waited = SDL_GetTicks() - *since;
        const Uint32 left = waited > KeyPairing::GRACE_MS ? 0 : KeyPairing::GRACE_MS - waited;
        wake = std::min(wake, now + std::chrono::milliseconds(left + 1));
    }
    if (auto pad_time = gamepads_.next_time()) {
        const auto left = static_cast<std::int32_t>(*pad_time - SDL_GetTicks());
        wake = std::min(wake, now + std::chrono::milliseconds(std::max(left, 0) + 1));
    }
    return wake;
}

bool WindowPlatform::wait_event(Clock::time_point until) {
    const Clock::time_point now = Clock::now();
    if (until <= now) {
        return false;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    if (remaining.count() < 1) {
        std::this_thread::sleep_until(until); // below the event wait's resolution
        return false;
    }
    const int timeout = static_cast<int>(std::min(remaining, LONGEST_WAIT).count());
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout) == 0) {
        return false;
    }
    handle_event(event);
    return true;
}

void WindowPlatform::handle_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        session_.ending(session::EndHow::window);
        quit_ = true;
        break;
    case SDL_WINDOWEVENT:
        handle_window_event(event.window);
        break;
    case SDL_KEYDOWN:
        handle_key_down(event.key);
        break;
    case SDL_TEXTINPUT:
        if (!text_dropped(event.text.timestamp)) {
            pairing_.text(event.text.text, event.text.timestamp);
        }
        break;
    case SDL_AUDIODEVICEREMOVED:
        sound_.device_removed(event.adevice);
        break;
    case SDL_RENDER_DEVICE_RESET:
        display_.reset_device();
        break;
    default:
        gamepads_.handle(event, SDL_GetTicks());
        break;
    }
}

void WindowPlatform::handle_window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        quit_ = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Releases now go to another window: forget what was held (a stuck Alt after Alt+Tab).
        pairing_.forget();
        gamepads_.release_all();
        deliver_presses();
        SDL_SetModState(
            static_cast<SDL_Keymod>(SDL_GetModState() & (KMOD_NUM | KMOD_CAPS | KMOD_SCROLL)));
        break;
    default:
        if (display_.handle(event)) {
            begin_pause(); // out of sight, the game holds as Pause holds it
        }
        break;
    }
}

void WindowPlatform::handle_key_down(const SDL_KeyboardEvent& event) {
    if (window_hotkey(event)) {
        return;
    }
    if (paused_) {
        // Modifiers alone do not end it: they may start Alt+Enter or a shifted key.
        if (!is_modifier_key(event.keysym.scancode)) {
            end_pause(event.timestamp);
        }
        return;
    }
    if (event.keysym.scancode == SDL_SCANCODE_PAUSE) {
        if (event.repeat == 0) {
            begin_pause();
        }
        return;
    }
    if (event.keysym.scancode == SDL_SCANCODE_F1) {
        if (event.repeat == 0) {
            ask_for_help();
        }
        return;
    }
    const auto chosen = chosen_key_down(options_.keys, event.keysym, event.timestamp);
    pairing_.key_down(chosen ? *chosen : read_key_down(event.keysym, event.timestamp));
    deliver_presses();
}

void WindowPlatform::begin_pause() {
    if (options_.match) {
        return; // a networked match cannot stop on one side alone
    }
    if (!paused_) {
        paused_ = true;
        update_title();
    }
}

void WindowPlatform::ask_for_help() {
    if (options_.match || awaiting_) {
        return; // no game to hold: a networked match goes on on both sides, or none runs yet
    }
    help_asked_ = true;
    begin_pause();
}

// Drawn only once the game stands still, so that nothing it draws lands on the help.
void WindowPlatform::hold_begins() {
    if (help_asked_ && !under_help_) {
        under_help_ = screen();
        start::draw_help_over(screen());
    }
}

void WindowPlatform::hold_ends() {
    help_asked_ = false;
    if (under_help_) {
        screen().restore(*under_help_); // the game's own pixels, every one
        under_help_.reset();
    }
}

void WindowPlatform::end_pause(std::uint32_t time_ms) {
    paused_ = false;
    help_asked_ = false;
    resumed_at_ms_ = time_ms;
    update_title();
}

void WindowPlatform::hold_while_paused() {
    if (waits_.hold_while_held()) {
        deadline_.reset(); // machine time goes on from now, not from before the pause
    }
}

// What is typed while paused, and the character of the key that ended the pause, are lost.
bool WindowPlatform::text_dropped(std::uint32_t time_ms) const {
    return paused_ || (resumed_at_ms_ && time_ms - *resumed_at_ms_ <= KeyPairing::GRACE_MS);
}

void WindowPlatform::show_note(std::string note) {
    note_ = std::move(note);
    note_until_ = Clock::now() + NOTE_SHOWN_FOR;
    update_title();
}

void WindowPlatform::update_title() {
    if (!shown_) {
        return;
    }
    TitleNotes notes;
    if (options_.match) {
        notes.match = options_.match->role() == session::net::Role::host ? "you: left paddle"
                                                                         : "you: right paddle";
    } else if (awaiting_) {
        notes.match = options_.awaiting_note;
    }
    notes.paused = paused_;
    notes.waiting = waiting_shown_;
    notes.caps_lock = (SDL_GetModState() & KMOD_CAPS) != 0;
    if (Clock::now() < note_until_) {
        notes.message = note_;
    }
    if (options_.speed) {
        const session::SpeedSteps speed = options_.speed();
        if (speed_seen_ && *speed_seen_ != speed) {
            speed_note_until_ = Clock::now() + SPEED_NOTE;
        }
        speed_seen_ = speed;
        if (Clock::now() < speed_note_until_) {
            notes.speed = speed;
        }
    }
    display_.set_title(window_title(notes));
}

bool WindowPlatform::window_hotkey(const SDL_KeyboardEvent& event) {
    const WindowHotkey hotkey = window_hotkey_of(event.keysym);
    if (hotkey == WindowHotkey::fullscreen && event.repeat == 0) {
        display_.toggle_fullscreen();
    } else if (hotkey == WindowHotkey::screenshot && event.repeat == 0) {
        show_note(save_screenshot(screen(), options_.screenshot_folder));
    }
    return hotkey != WindowHotkey::none;
}

void WindowPlatform::deliver_presses() {
    while (std::optional<platform::KeyPress> press = pairing_.next()) {
        deliver(*press);
    }
    while (std::optional<platform::KeyPress> press = gamepads_.next()) {
        deliver(*press);
    }
}

void WindowPlatform::update_gamepads() {
    if (paused_) {
        return; // the pads are read again once the pause is over
    }
    gamepads_.update(SDL_GetTicks(), keys().empty());
    if (auto sides = gamepads_.take_sides_change()) {
        show_note(*sides);
    }
}

void WindowPlatform::deliver(const platform::KeyPress& press) {
    if (awaiting_) {
        // No game runs yet for a key to reach; Escape gives the wait up, as it ends a game.
        quit_ = quit_ || session::is_escape(press);
        return;
    }
    if (options_.match) {
        // The other side must see it too: it goes out with the next frame's input.
        own_keys_.push_back(session::net::own_paddle_key(press, options_.match->role()));
        return;
    }
    quit_ = waits_.key_down(press) || quit_;
}

} // namespace klot::backends
