#include "backends/sdl/window_platform.h"
#include "backends/backends.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "backends/live/bell_tone.h"
#include "backends/sdl/chosen_keys.h"
#include "backends/sdl/display_loss.h"
#include "backends/sdl/pc_keyboard.h"
#include "backends/sdl/picture_rect.h"
#include "backends/sdl/pixel_convert.h"
#include "backends/sdl/quiet_sound_library.h"
#include "backends/sdl/window_title.h"
#include "backends/sdl/x11_window.h"
#include "files/png_file.h"
#include "platform/quit_signal.h"

namespace klot::backends {

namespace {

constexpr int AUDIO_RATE = 48000;
// Behind the wall clock by more than this, the machine clock starts afresh instead of
// rushing frames to catch up: a few frames at the start pace.
constexpr std::chrono::milliseconds MAX_LAG{100};
constexpr auto NO_LIMIT = std::chrono::steady_clock::time_point::max();
// SIGINT and SIGTERM may land on any of SDL's threads and leave the main one asleep: waits
// are cut into pieces this long, so the quit they ask for is seen soon.
constexpr std::chrono::milliseconds LONGEST_WAIT{100};
// A networked frame that waits longer than this for the other side says so in the title.
constexpr std::chrono::milliseconds SHOW_WAITING_AFTER{500};
// How long a networked pause gathers this side's keys before each step with the other side.
constexpr std::chrono::microseconds PAUSE_STEP{16667};
// How long the title shows the speed after it changed.
constexpr std::chrono::seconds SPEED_NOTE{2};

std::tm local_time(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// FOLDER/klot-2026-12-22-173012.png, with -2, -3 ... for more shots within one second.
std::filesystem::path screenshot_path(const std::filesystem::path& folder) {
    const std::tm local = local_time(std::time(nullptr));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "klot-%Y-%m-%d-%H%M%S", &local);
    std::filesystem::path path = folder / (std::string{stamp} + ".png");
    for (int n = 2; std::filesystem::exists(path); ++n) {
        path = folder / (std::string{stamp} + "-" + std::to_string(n) + ".png");
    }
    return path;
}

// The path as a player reads it in a title: the home folder written as ~.
std::string shown_path(const std::string& path) {
    const char* home = std::getenv("HOME");
    const std::string_view prefix = home ? home : "";
    if (prefix.size() > 1 && path.starts_with(prefix) && path.size() > prefix.size() &&
        path[prefix.size()] == '/') {
        std::string shown(1, '~');
        shown += std::string_view{path}.substr(prefix.size());
        return shown;
    }
    return path;
}

// The desktop groups the window with its menu entry by this name (X11 class, Wayland app id);
// a name the player set in the environment stays.
void name_the_application() {
    ::setenv("SDL_VIDEO_X11_WMCLASS", KLOT_APP_ID, 0);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", KLOT_APP_ID, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, "klot");
}

// The whole multiple a window of this size shows the picture at.
int scale_of(int width, int height) {
    return std::max(1, std::min(width / platform::SCREEN_WIDTH, height / platform::SCREEN_HEIGHT));
}

// True when the renderer draws through OpenGL that a processor emulates (no graphics card,
// a virtual display): there SDL's own software renderer costs a tenth of the processor time.
bool emulated_opengl(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0 ||
        SDL_GL_GetCurrentContext() == nullptr) {
        return false;
    }
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int GL_RENDERER_NAME = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = get_string ? get_string(GL_RENDERER_NAME) : nullptr;
    if (name == nullptr) {
        return false;
    }
    const std::string_view text{reinterpret_cast<const char*>(name)};
    return text.find("llvmpipe") != text.npos || text.find("softpipe") != text.npos ||
           text.find("swrast") != text.npos || text.find("Software") != text.npos;
}

bool software_renderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

// A renderer that a graphics card draws for; null where the processor would draw (no card, a
// virtual display), which the window's own surface then does for a fraction of the cost.
SDL_Renderer* create_gpu_renderer(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) {
        renderer = SDL_CreateRenderer(window, -1, 0);
    }
    const bool driver_chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    if (renderer != nullptr && !driver_chosen &&
        (emulated_opengl(renderer) || software_renderer(renderer))) {
        SDL_DestroyRenderer(renderer);
        // The window's pixels go straight to the display, not through emulated OpenGL again.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return nullptr;
    }
    return renderer;
}

// Without a desktop to connect to, looking for one only prints the attempts' complaints; a
// driver asked for by name (kmsdrm on a text console) is still tried.
bool display_named() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("SDL_VIDEODRIVER") != nullptr;
}

// SDL falls back on drivers that draw into memory when there is no display; a window there
// would play unseen, so they count as no display unless asked for by name.
bool shows_on_screen() {
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver == "offscreen" || driver == "dummy" || driver == "evdev";
    return !invisible || std::getenv("SDL_VIDEODRIVER") != nullptr;
}

// The window open now, whose run ends when its display goes away.
WindowPlatform* shown_window = nullptr;

void end_without_display() {
    if (shown_window != nullptr) {
        shown_window->display_went_away();
    }
}

void say_no_sound() {
    std::fputs("klot: no sound device; playing without sound\n", stderr);
}

std::optional<SDL_Rect> usable_desktop() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        return std::nullopt;
    }
    return usable;
}

// The largest whole multiple of the screen that fits the desktop; 1 when none does.
int fitting_scale(const SDL_Rect& desktop) {
    return std::max(
        1, std::min(desktop.w / platform::SCREEN_WIDTH, desktop.h / platform::SCREEN_HEIGHT));
}

} // namespace

std::unique_ptr<platform::Platform> make_window_platform(session::BackendOptions options) {
    return std::make_unique<WindowPlatform>(std::move(options));
}

WindowPlatform::WindowPlatform(session::BackendOptions options)
    : options_(std::move(options)), session_(*this, options_),
      waits_(*this, session_, *this, options_.script != nullptr) {
    if (options_.match) {
        // The first frames' inputs go out before any key could be pressed: empty.
        options_.match->send_first([](std::uint64_t) { return session::net::OwnInput{}; });
    }
}

WindowPlatform::~WindowPlatform() {
    close_display();
}

bool WindowPlatform::open_display() {
    if (window_ != nullptr) {
        return true;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    name_the_application();
    if (!display_named() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    if (!shows_on_screen() || !create_window()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    shown_window = this;
    watch_for_display_loss(end_without_display);
    open_audio();
    gamepads_.open();
    SDL_StartTextInput();
    read_refresh_rate();
    return true;
}

void WindowPlatform::display_went_away() {
    session_.finish();
    if (options_.display_lost) {
        options_.display_lost();
    }
}

bool WindowPlatform::create_window() {
    const std::optional<SDL_Rect> desktop = usable_desktop();
    const int fitting = desktop ? fitting_scale(*desktop) : 1;
    int scale = options_.scale > 0 ? options_.scale : fitting;
    if (desktop && scale > fitting) {
        std::fprintf(stderr, "klot: --scale %d does not fit on the desktop; using --scale %d\n",
                     scale, fitting);
        scale = fitting;
    }
    windowed_scale_ = scale;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    title_ = window_title({});
    window_ =
        SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         platform::SCREEN_WIDTH * scale, platform::SCREEN_HEIGHT * scale, flags);
    if (window_ == nullptr) {
        return false;
    }
    renderer_ = create_gpu_renderer(window_);
    if (renderer_ == nullptr) {
        surface_ = WindowSurface::make(window_);
        if (surface_ == nullptr) { // a window of a pixel format the surface does not write
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        }
    }
    if (renderer_ != nullptr) {
        create_texture();
    }
    if (texture_ == nullptr && surface_ == nullptr) {
        close_display();
        return false;
    }
    // No smaller than the game's screen, unless the desktop itself is. Set after the
    // renderer, for which SDL may make the X window anew.
    SDL_SetWindowMinimumSize(
        window_, desktop ? std::min(platform::SCREEN_WIDTH, desktop->w) : platform::SCREEN_WIDTH,
        desktop ? std::min(platform::SCREEN_HEIGHT, desktop->h) : platform::SCREEN_HEIGHT);
    rows_to_upload_ = {0, platform::SCREEN_HEIGHT - 1};
    picture_stale_ = true;
    return true;
}

void WindowPlatform::create_texture() {
    // XRGB8888 lays its bytes out as ARGB8888 does; on a window of that format (a 24-bit
    // X display) SDL's software renderer then copies the picture instead of converting it.
    const bool xrgb_window = SDL_GetWindowPixelFormat(window_) == SDL_PIXELFORMAT_RGB888;
    texture_ = SDL_CreateTexture(
        renderer_, xrgb_window ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_ARGB8888,
        SDL_TEXTUREACCESS_STREAMING, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT);
    if (texture_ != nullptr) {
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        // Every pixel is opaque: copying beats blending, above all in the software renderer.
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    }
}

void WindowPlatform::close_display() {
    session_.finish();
    if (options_.match) {
        options_.match->finish(polls());
    }
    if (window_ == nullptr) {
        return;
    }
    report_layout();
    SDL_StopTextInput();
    gamepads_.close();
    close_audio();
    surface_.reset();
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    shown_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

void WindowPlatform::open_audio() {
    if (options_.mute) {
        return;
    }
    silence_sound_library();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        say_no_sound();
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = AUDIO_RATE;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 1024;
    SDL_AudioSpec obtained{};
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        say_no_sound();
        return;
    }
    tone_ = bell_tone(obtained.freq);
    SDL_PauseAudioDevice(audio_, 0);
}

void WindowPlatform::close_audio() {
    if (audio_ != 0) {
        SDL_CloseAudioDevice(audio_);
        audio_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void WindowPlatform::bell() {
    platform::Platform::bell();
    if (audio_ == 0) {
        return;
    }
    if (SDL_GetAudioDeviceStatus(audio_) == SDL_AUDIO_STOPPED) {
        close_audio(); // the device went away
        return;
    }
    const auto bytes = static_cast<Uint32>(tone_.size() * sizeof(std::int16_t));
    // Bells in quick succession do not pile up into a long drone.
    if (SDL_GetQueuedAudioSize(audio_) < bytes / 2) {
        SDL_QueueAudio(audio_, tone_.data(), bytes);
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
    pump_events();
    present_if_due(); // the frame just drawn, before any sleep
    hold_while_paused();
    const Clock::time_point now = Clock::now();
    if (!deadline_ || now - *deadline_ > MAX_LAG) {
        deadline_ = now;
    }
    *deadline_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
    sleep_until(*deadline_);
    return flow();
}

platform::WaitEnd WindowPlatform::wait_key_down(std::uint32_t ticks) {
    settle_keys();
    present_if_due();
    const platform::WaitEnd end =
        options_.match ? wait_match_pause(ticks) : waits_.wait_key_down(ticks);
    deadline_.reset(); // the pause took its own time: machine time starts afresh
    return end;
}

platform::Flow WindowPlatform::run_match_frame() {
    if (quit_) {
        return platform::Flow::quit;
    }
    const std::size_t sent = std::min(own_keys_.size(), session::net::MAX_KEYS_PER_FRAME);
    session::net::OwnInput later;
    later.keys.assign(own_keys_.begin(), own_keys_.begin() + static_cast<std::ptrdiff_t>(sent));
    own_keys_.erase(own_keys_.begin(), own_keys_.begin() + static_cast<std::ptrdiff_t>(sent));
    const bool ends =
        options_.match->run_frame(session_, screen(), polls(), std::move(later),
                                  [this](Clock::duration waited) { return while_waiting(waited); });
    done_waiting();
    quit_ = quit_ || ends;
    return flow();
}

platform::WaitEnd WindowPlatform::wait_match_pause(std::uint32_t ticks) {
    session::net::MatchSide& match = *options_.match;
    const Clock::time_point limit =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(ticks / platform::CLOCK_TICKS_PER_SECOND));
    match.begin_pause();
    for (std::uint32_t step = 0;; ++step) {
        const Clock::time_point gathered = Clock::now() + PAUSE_STEP;
        while (!quit_ && own_keys_.empty() && Clock::now() < gathered) {
            wait_step(gathered);
        }
        if (quit_) {
            return platform::WaitEnd::quit;
        }
        session::net::PauseBid bid;
        if (ticks > 0 && Clock::now() >= limit) {
            bid.kind = session::net::BidKind::exhausted; // the pause has had its time
        } else if (!own_keys_.empty()) {
            bid.kind = session::net::BidKind::key;
            bid.press = own_keys_.front();
            own_keys_.erase(own_keys_.begin());
        }
        const auto end =
            match.pause_step(session_, polls(), step, bid, ticks > 0,
                             [this](Clock::duration waited) { return while_waiting(waited); });
        if (end) {
            done_waiting();
            deadline_.reset(); // the pause took its own time: machine time starts afresh
            return *end;
        }
    }
}

bool WindowPlatform::while_waiting(Clock::duration waited) {
    pump_events();
    present_if_due();
    if (waited > SHOW_WAITING_AFTER && !waiting_shown_) {
        waiting_shown_ = true;
        update_title();
    }
    return !quit_;
}

void WindowPlatform::done_waiting() {
    if (waiting_shown_) {
        waiting_shown_ = false;
        update_title();
    }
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
    after_events();
    present_if_due();
}

WindowPlatform::Clock::time_point WindowPlatform::wake_time(Clock::time_point until) {
    collect_dirty_rows();
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = until;
    if (present_pending()) {
        wake = std::min(wake, next_present_time());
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
        if (event.adevice.iscapture == 0 && event.adevice.which == audio_) {
            close_audio();
        }
        break;
    case SDL_RENDER_DEVICE_RESET:
        // The renderer lost its textures: make the screen's anew and fill it whole.
        SDL_DestroyTexture(texture_);
        create_texture();
        changes_.forget();
        picture_stale_ = true;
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
    case SDL_WINDOWEVENT_MINIMIZED:
        minimised_ = true;
        begin_pause(); // a match does not run on unseen
        break;
    case SDL_WINDOWEVENT_HIDDEN:
        if (exposed_) { // SDL hides a new window once before it is first shown
            begin_pause();
        }
        break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        read_refresh_rate();
        picture_stale_ = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        exposed_ = exposed_ || event.event == SDL_WINDOWEVENT_EXPOSED;
        minimised_ = false;
        picture_stale_ = true;
        note_windowed_scale();
        break;
    default:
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

void WindowPlatform::end_pause(std::uint32_t time_ms) {
    paused_ = false;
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
    if (window_ == nullptr) {
        return;
    }
    TitleNotes notes;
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
    std::string title = window_title(notes);
    if (title != title_) {
        title_ = std::move(title);
        set_window_title(window_, title_);
    }
}

bool WindowPlatform::window_hotkey(const SDL_KeyboardEvent& event) {
    const SDL_Keycode sym = event.keysym.sym;
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (event.keysym.mod & KMOD_ALT)) {
        if (event.repeat == 0) {
            toggle_fullscreen();
        }
        return true;
    }
    if (event.keysym.scancode == SDL_SCANCODE_PRINTSCREEN) {
        if (event.repeat == 0) {
            save_screenshot();
        }
        return true;
    }
    return false;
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
    if (options_.match) {
        // The other side must see it too: it goes out with the next frame's input.
        own_keys_.push_back(session::net::own_paddle_key(press, options_.match->role()));
        return;
    }
    quit_ = waits_.key_down(press) || quit_;
}

void WindowPlatform::collect_dirty_rows() {
    const platform::Framebuffer::RowRange changed = screen().take_dirty_rows();
    if (!changed.empty()) {
        rows_to_upload_.first = std::min(rows_to_upload_.first, changed.first);
        rows_to_upload_.last = std::max(rows_to_upload_.last, changed.last);
    }
}

bool WindowPlatform::present_pending() const {
    return (texture_ != nullptr || surface_ != nullptr) && !minimised_ &&
           (picture_stale_ || !rows_to_upload_.empty());
}

void WindowPlatform::present_if_due() {
    collect_dirty_rows();
    if (!present_pending()) {
        return;
    }
    if (Clock::now() >= next_present_time()) {
        present();
    }
}

void WindowPlatform::present() {
    const std::vector<ScreenRect> changed = changes_.take(screen(), rows_to_upload_);
    rows_to_upload_ = {platform::SCREEN_HEIGHT, -1};
    if (changed.empty() && !picture_stale_) {
        return; // the frame rewrote what was there: nothing to show, nothing to present
    }
    if (surface_ != nullptr) {
        surface_->show(screen(), changed, picture_stale_);
    } else {
        upload(changed);
        render();
    }
    last_present_ = Clock::now();
    picture_stale_ = false;
}

void WindowPlatform::render() {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect picture = picture_rect(width, height);
    if (picture.w != width || picture.h != height) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_); // the bars; a picture that fills the window covers all
    }
    if (picture.w > 0 && picture.h > 0) {
        SDL_RenderCopy(renderer_, texture_, nullptr, &picture);
    }
    SDL_RenderPresent(renderer_);
}

void WindowPlatform::upload(const std::vector<ScreenRect>& changed) {
    const ArgbPalette palette = argb_palette(screen().palette());
    for (const ScreenRect& rect : changed) {
        const SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, &area, &pixels, &pitch) != 0) {
            continue;
        }
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                         std::ptrdiff_t{y - rect.y} * pitch);
            convert_pixels(screen().row(y).subspan(static_cast<std::size_t>(rect.x),
                                                   static_cast<std::size_t>(rect.width)),
                           palette, row);
        }
        SDL_UnlockTexture(texture_);
    }
}

void WindowPlatform::read_refresh_rate() {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window_);
    const int hertz =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
    refresh_period_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (hertz > 0 ? hertz : 60)));
}

void WindowPlatform::toggle_fullscreen() {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    picture_stale_ = true;
}

void WindowPlatform::note_windowed_scale() {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        windowed_scale_ = scale_of(width, height);
    }
}

void WindowPlatform::report_layout() {
    if (options_.window_closed) {
        const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
        options_.window_closed({windowed_scale_, full});
    }
}

void WindowPlatform::save_screenshot() {
    const std::filesystem::path folder =
        options_.screenshot_folder.empty() ? "." : options_.screenshot_folder;
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    const std::string path = std::filesystem::absolute(screenshot_path(folder)).string();
    std::optional<std::string> failure =
        made ? std::optional{"cannot make '" + folder.string() + "': " + made.message()}
             : files::save_png(screen(), path);
    if (failure) {
        std::fprintf(stderr, "klot: %s\n", failure->c_str());
        show_note("no screenshot: " + *failure);
        return;
    }
    std::fprintf(stderr, "%s\n", path.c_str());
    show_note("saved " + shown_path(path));
}

} // namespace klot::backends
