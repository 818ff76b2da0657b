#include "backends/web/page_platform.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <emscripten.h>

#include "backends/backends.h"
#include "backends/live/bell_tone.h"
#include "backends/web/page_hooks.h"
#include "backends/web/page_start.h"
#include "backends/web/page_watch.h"

namespace klot::backends {

namespace {

// Where the page reads the state JSON from: its own folder, which page.js makes and no
// script's path reaches.
constexpr const char* PAGE_STATE_PATH = "/#page/klot-state.json";
// Machine time more than this far behind the page's clock is let go, not caught up.
constexpr double MAX_LAG_MS = 100;
// The browser paints and delivers events only when the program yields to it.
constexpr double MAX_BUSY_MS = 16;
// The shortest sleep worth a yield to the browser.
constexpr double MIN_SLEEP_MS = 1;
// How often a hidden page looks whether it is shown again.
constexpr int HIDDEN_POLL_MS = 50;

PagePlatform* current_page = nullptr;

EM_JS(void, page_bell, (double frequency, double seconds, double level, double bandwidth),
      { Module.klotPage.bell(frequency, seconds, level, bandwidth); });
EM_JS(void, page_ended_display, (), { Module.klotPage.displayClosed(); });

std::uint32_t now_ms() {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(emscripten_get_now()));
}

} // namespace

PagePlatform::PagePlatform(session::BackendOptions options)
    : options_(std::move(options)), session_(*this, options_.session),
      waits_(session_, *this, options_.session.script != nullptr),
      rgba_(std::size_t{platform::SCREEN_WIDTH} * platform::SCREEN_HEIGHT * 4, 255) {
    current_page = this;
    start_match();
}

PagePlatform::~PagePlatform() {
    if (current_page == this) {
        current_page = nullptr;
    }
}

bool PagePlatform::open_display() {
    keys_.emplace([this](const platform::KeyPress& press) { key_down(press); });
    controls_.take_over_pads(read_pads());
    last_yield_ms_ = emscripten_get_now();
    return true;
}

void PagePlatform::close_display() {
    keys_.reset();
    session_.finish();
    finish_match();
    present(); // the last picture stays on the page
    save_state_for_page();
    page_ended_display();
}

void PagePlatform::save_state_for_page() {
    if (options_.session.save_state) {
        options_.session.save_state(PAGE_STATE_PATH);
    }
}

platform::Flow PagePlatform::deliver_due_events() {
    if (options_.match) {
        return run_match_frame();
    }
    if (session_.deliver_due_events() == platform::Flow::quit) {
        return platform::Flow::quit;
    }
    return flow();
}

platform::Flow PagePlatform::let_time_pass(double seconds) {
    session_.time_passes(seconds);
    present();
    const double now = emscripten_get_now();
    if (!deadline_ms_ || now - *deadline_ms_ > MAX_LAG_MS) {
        deadline_ms_ = now;
    }
    *deadline_ms_ += std::max(0.0, seconds) * 1000.0;
    // Each yield costs the browser's timer granularity: run on while less than it is due.
    if (*deadline_ms_ - now >= MIN_SLEEP_MS) {
        sleep_until(*deadline_ms_);
    } else if (now - last_yield_ms_ > MAX_BUSY_MS) {
        sleep(0);
    }
    return flow();
}

platform::WaitEnd PagePlatform::wait_key_down(std::uint32_t ticks) {
    present();
    const platform::WaitEnd end =
        options_.match ? wait_match_pause(ticks) : waits_.wait_key_down(ticks);
    deadline_ms_.reset(); // the pause took its own time: machine time starts afresh
    return end;
}

PagePlatform::Seconds PagePlatform::now() {
    return Seconds{emscripten_get_now() / 1000.0};
}

// Keys come only while the program yields: a wait wakes at least as often as the page is busy.
void PagePlatform::wait_for_events(Seconds until) {
    const double left_ms =
        until == NEVER ? MAX_BUSY_MS : until.count() * 1000.0 - emscripten_get_now();
    sleep(std::clamp(left_ms, 0.0, MAX_BUSY_MS));
}

void PagePlatform::sleep_until(double deadline_ms) {
    do {
        sleep(std::max(0.0, deadline_ms - emscripten_get_now()));
    } while (!quit_ && emscripten_get_now() < deadline_ms);
}

void PagePlatform::sleep(double milliseconds) {
    emscripten_sleep(static_cast<unsigned>(milliseconds));
    if (page_is_hidden()) {
        while (page_is_hidden()) {
            emscripten_sleep(HIDDEN_POLL_MS);
        }
        deadline_ms_.reset(); // the hidden time passed for the page, not for the machine
    }
    last_yield_ms_ = emscripten_get_now();
    deliver_arrived();
}

void PagePlatform::deliver_arrived() {
    take_controls();
    while (!arrived_.empty()) {
        const platform::KeyPress press = arrived_.front();
        arrived_.pop_front();
        deliver(press);
    }
}

void PagePlatform::take_controls() {
    const std::uint32_t now = now_ms();
    controls_.read_pads(read_pads(), now);
    controls_.collect(now, keys().empty() && arrived_.empty(), arrived_);
}

void PagePlatform::touch(int side, bool up, bool held) {
    controls_.touch(side, up, held, now_ms());
}

void PagePlatform::deliver(const platform::KeyPress& press) {
    if (options_.match) {
        take_own_key(press);
        return;
    }
    quit_ = waits_.key_down(press) || quit_;
}

void PagePlatform::bell() {
    platform::Platform::bell();
    if (!options_.mute) {
        page_bell(BELL_FREQUENCY, BELL_SECONDS, BELL_LEVEL, BELL_BANDWIDTH);
    }
}

platform::InputSource PagePlatform::input_source() {
    return session_.input_source(platform::Platform::input_source());
}

std::optional<std::uint8_t> PagePlatform::read_input_byte() {
    return session_.read_input_byte([this] { return platform::Platform::read_input_byte(); });
}

void PagePlatform::request_quit() {
    session_.ending(session::EndHow::window); // as a closed window ends it
    quit_ = true;
}

void PagePlatform::present() {
    show_on_page(screen(), rgba_);
}

std::unique_ptr<platform::Platform> make_page_platform(session::BackendOptions options) {
    return std::make_unique<PagePlatform>(std::move(options));
}

} // namespace klot::backends

extern "C" {

// For the page's read-only window.klot: the frames begun so far.
EMSCRIPTEN_KEEPALIVE double klot_page_frames() {
    using klot::backends::current_page;
    return current_page == nullptr ? 0 : static_cast<double>(current_page->frames());
}

// The page ends the run as closing the window does, before it starts another.
EMSCRIPTEN_KEEPALIVE void klot_page_quit() {
    if (klot::backends::current_page != nullptr) {
        klot::backends::current_page->request_quit();
    } else if (!klot::backends::end_page_start_screen()) {
        klot::backends::end_page_watch();
    }
}

// A touch zone of the page is pressed (held 1) or let go (0): side 0 left, 1 right.
EMSCRIPTEN_KEEPALIVE void klot_page_touch(int side, int up, int held) {
    if (klot::backends::current_page != nullptr) {
        klot::backends::current_page->touch(side, up != 0, held != 0);
    }
}

// For the page's window.klot: writes the state JSON the page then reads.
EMSCRIPTEN_KEEPALIVE void klot_page_save_state() {
    if (klot::backends::current_page != nullptr) {
        klot::backends::current_page->save_state_for_page();
    }
}
}
