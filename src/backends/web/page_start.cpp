#include "backends/web/page_start.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <emscripten.h>

#include "backends/backends.h"
#include "backends/start/pad_commands.h"
#include "backends/start/start_drawing.h"
#include "backends/web/page_controls.h"
#include "backends/web/page_hooks.h"
#include "backends/web/page_keys.h"
#include "backends/web/page_start_input.h"

namespace klot::backends {

namespace {

// How long the screen yields to the browser between two looks at its events.
constexpr unsigned FRAME_MS = 16;

// The way to play the page keeps from the run before, as PlayNumbers; 0 when it keeps none.
EM_JS(int, page_last_play, (int* out),
      { return Module.klotPage.readLastPlay(HEAP32.subarray(out >> 2, (out >> 2) + 3)); });
EM_JS(void, page_chose, (int kind, int computer_left, int level), {
    Module.klotPage.chose([ kind, computer_left, level ]);
});
// "open a file" was chosen on the watch page: the page asks for one its own way.
EM_JS(void, page_open_file, (), { Module.klotPage.openFile(); });
// The screen as JSON, or an empty text once it is gone.
EM_JS(void, page_start_shown, (const char* json, int size), {
    Module.klotPage.startScreen(new TextDecoder().decode(HEAPU8.subarray(json, json + size)));
});

std::optional<start::Play> last_play() {
    PlayNumbers numbers{};
    return page_last_play(numbers.data()) != 0 ? play_of_numbers(numbers) : std::nullopt;
}

std::uint32_t now_ms() {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(emscripten_get_now()));
}

// The start screen in the canvas, fed by the keys, the pointer and the pads.
class PageStart {
  public:
    PageStart(const std::optional<start::Play>& last, const StartRequest& request)
        : screen_(choices_after(last), last, page_offer(request)),
          keys_([this](const platform::KeyPress& press) {
              events_.push_back(start_event_of_key(press));
          }) {}

    void run(StartRequest& request);
    void pointer(int x, int y, bool click) { events_.push_back(start::Pointer{x, y, click}); }
    void end() { ended_ = true; }

  private:
    void take_pads();
    void show();

    start::StartScreen screen_;
    PageKeys keys_;
    PageControls pads_;
    std::deque<start::Event> events_;
    platform::Framebuffer pixels_;
    std::vector<std::uint8_t> rgba_;
    bool ended_ = false;
};

PageStart* current_start = nullptr;

void PageStart::run(StartRequest& request) {
    request.choice = StartChoice::quit;
    show();
    while (!ended_) {
        emscripten_sleep(FRAME_MS);
        take_pads();
        bool changed = false;
        while (!events_.empty() && !ended_) {
            const start::Event event = events_.front();
            events_.pop_front();
            changed = true;
            const start::Action action = screen_.handle(event);
            if (action == start::Action::open_file) {
                page_open_file();
            } else if (action == start::Action::start &&
                       screen_.open_chosen(request.open_recording) &&
                       take_page_play(screen_.play(), request)) {
                const PlayNumbers numbers = numbers_of_play(screen_.play());
                if (request.choice != StartChoice::watch) {
                    page_chose(numbers[0], numbers[1], numbers[2]);
                }
                ended_ = true;
            }
        }
        if (changed && !ended_) {
            show();
        }
    }
    page_start_shown("", 0);
}

void PageStart::take_pads() {
    const std::uint32_t now = now_ms();
    pads_.read_pads(read_pads(), now);
    std::deque<platform::KeyPress> presses;
    pads_.collect(now, events_.empty(), presses);
    for (const platform::KeyPress& press : presses) {
        if (auto command = start::command_of_pad(press)) {
            events_.emplace_back(*command);
        }
    }
}

void PageStart::show() {
    start::draw_start_screen(screen_, pixels_);
    show_on_page(pixels_, rgba_);
    const std::string json = start_screen_json(screen_);
    page_start_shown(json.c_str(), static_cast<int>(json.size()));
}

} // namespace

void run_page_start_screen(StartRequest& request) {
    PageStart screen(last_play(), request);
    current_start = &screen;
    screen.run(request);
    current_start = nullptr;
}

bool end_page_start_screen() {
    if (current_start == nullptr) {
        return false;
    }
    current_start->end();
    return true;
}

} // namespace klot::backends

extern "C" {

// The mouse or a finger at a point of the canvas, in its 640 x 480 pixels; click 1 when it
// went down there.
EMSCRIPTEN_KEEPALIVE void klot_page_pointer(int x, int y, int click) {
    if (klot::backends::current_start != nullptr) {
        klot::backends::current_start->pointer(x, y, click != 0);
    }
}
}
