#include "backends/web/page_start.h"

#include <cstdint>
#include <deque>
#include <functional>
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
#include "session/remembered_choices.h"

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
// The match server the page plays online through, "host:port", into out; its length, or 0
// when the page names none.
EM_JS(int, page_match_server, (char* out, int capacity), {
    const bytes = new TextEncoder().encode(Module.klotPage.matchServer());
    if (bytes.length > capacity) {
        return 0;
    }
    HEAPU8.set(bytes, out);
    return bytes.length;
});
// Whether this module plays online; the page's first one leaves that to another it loads.
EM_JS(int, page_plays_online, (), { return Module.klotPage.playsOnline ? 1 : 0; });
// "online" was chosen in a module that does not play it: the page starts one that does.
EM_JS(void, page_go_online, (), { Module.klotPage.goOnline(); });
// The screen as JSON, or an empty text once it is gone.
EM_JS(void, page_start_shown, (const char* json, int size), {
    Module.klotPage.startScreen(new TextDecoder().decode(HEAPU8.subarray(json, json + size)));
});

std::string match_server() {
    std::string server(session::ADDRESS_LIMIT, '\0');
    server.resize(static_cast<std::size_t>(
        page_match_server(server.data(), static_cast<int>(server.size()))));
    return server;
}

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
        : plays_online_(page_plays_online() != 0),
          screen_(opening_choices(last), last, page_offer(request, match_server())),
          keys_([this](const platform::KeyPress& press) {
              events_.push_back(start_event_of_key(press));
              if (auto typed = typed_of_key(press)) {
                  events_.emplace_back(*typed);
              }
          }) {
        if (plays_online_ && !last) {
            events_.emplace_back(start::Command::choose); // opens on the online page
        }
    }

    void run(StartRequest& request);
    void pointer(int x, int y, bool click) { events_.push_back(start::Pointer{x, y, click}); }
    void end() { ended_ = true; }

  private:
    start::Choices opening_choices(const std::optional<start::Play>& last) const {
        start::Choices choices = choices_after(last);
        if (plays_online_ && !last) {
            choices.entry = start::Entry::online;
        }
        return choices;
    }
    void take_events(StartRequest& request);
    void act(start::Action action, StartRequest& request);
    // Hosts or joins while the screen keeps answering; the run ends once the match is made.
    void play_online(StartRequest& request);
    // Asked between slices of a wait: the screen answers meanwhile, and the wait goes on while
    // its page stays (Escape leaves it).
    std::function<bool()> waiting_on(start::Page page, StartRequest& request);
    void take_pads();
    void show();

    bool plays_online_;
    start::StartScreen screen_;
    PageKeys keys_;
    PageControls pads_;
    std::deque<start::Event> events_;
    platform::Framebuffer pixels_;
    std::vector<std::uint8_t> rgba_;
    bool ended_ = false;
    bool waiting_ = false;
};

PageStart* current_start = nullptr;

void PageStart::run(StartRequest& request) {
    request.choice = StartChoice::quit;
    show();
    while (!ended_) {
        emscripten_sleep(FRAME_MS);
        take_events(request);
    }
    page_start_shown("", 0);
}

void PageStart::take_events(StartRequest& request) {
    take_pads();
    bool changed = false;
    while (!events_.empty() && !ended_) {
        const start::Event event = events_.front();
        events_.pop_front();
        changed = true;
        act(screen_.handle(event), request);
    }
    if (changed && !ended_) {
        show();
    }
}

void PageStart::act(start::Action action, StartRequest& request) {
    if (action == start::Action::open_file) {
        page_open_file();
    } else if (action == start::Action::start && !waiting_ &&
               screen_.open_chosen(request.open_recording)) {
        if (take_page_play(screen_.play(), request)) {
            const PlayNumbers numbers = numbers_of_play(screen_.play());
            if (request.choice != StartChoice::watch) {
                page_chose(numbers[0], numbers[1], numbers[2]);
            }
            ended_ = true;
        } else if (plays_online_) {
            play_online(request);
        }
    }
    if (!plays_online_ && screen_.page() == start::Page::online) {
        page_go_online();
        ended_ = true;
    }
}

void PageStart::play_online(StartRequest& request) {
    NetStart outcome;
    show();
    if (std::holds_alternative<start::HostMatch>(screen_.play())) {
        outcome = request.open_host();
        if (outcome.problem.empty()) {
            screen_.show_host_code(outcome.code, outcome.port);
            show();
            outcome = request.await_joiner(waiting_on(start::Page::host_wait, request));
        }
    } else {
        const auto& join = std::get<start::JoinMatch>(screen_.play());
        outcome = request.join(join.address, join.code, waiting_on(start::Page::join, request));
    }
    if (outcome.made) {
        request.choice = StartChoice::networked;
        page_chose(0, 0, 0); // a match was played: the page comes back to its start screen
        ended_ = true;
    } else if (!outcome.problem.empty() && !ended_) {
        screen_.show_problem(outcome.problem);
        show();
    }
}

std::function<bool()> PageStart::waiting_on(start::Page page, StartRequest& request) {
    return [this, page, &request] {
        waiting_ = true;
        take_events(request);
        waiting_ = false;
        return !ended_ && screen_.page() == page;
    };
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
