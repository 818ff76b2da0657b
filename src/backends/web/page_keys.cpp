#include "backends/web/page_keys.h"

#include <string_view>
#include <utility>

#include <emscripten/html5.h>

#include "backends/web/dom_keys.h"

namespace klot::backends {

namespace {

// The canvas takes the keys: it has the focus on load and on a click, and the page's buttons
// keep their own keys.
constexpr const char* SCREEN_ELEMENT = "#screen";

bool left_to_browser(const EmscriptenKeyboardEvent& event) {
    const std::string_view code = event.code;
    return event.metaKey || code == "F5" || code == "F11" || code == "F12";
}

EM_BOOL on_key_down(int, const EmscriptenKeyboardEvent* event, void* listener) {
    if (left_to_browser(*event)) {
        return EM_FALSE;
    }
    const DomModifiers modifiers{event->shiftKey != 0, event->ctrlKey != 0, event->altKey != 0};
    if (auto press = read_dom_key_down(event->key, event->code, modifiers)) {
        static_cast<const PageKeys*>(listener)->receive(*press);
    }
    return EM_TRUE; // arrows and space must not scroll the page
}

EM_BOOL on_key_up(int, const EmscriptenKeyboardEvent* event, void*) {
    return left_to_browser(*event) ? EM_FALSE : EM_TRUE;
}

} // namespace

PageKeys::PageKeys(Receiver receiver) : receiver_(std::move(receiver)) {
    emscripten_set_keydown_callback(SCREEN_ELEMENT, this, EM_FALSE, on_key_down);
    emscripten_set_keyup_callback(SCREEN_ELEMENT, this, EM_FALSE, on_key_up);
}

PageKeys::~PageKeys() {
    emscripten_set_keydown_callback(SCREEN_ELEMENT, nullptr, EM_FALSE, nullptr);
    emscripten_set_keyup_callback(SCREEN_ELEMENT, nullptr, EM_FALSE, nullptr);
}

} // namespace klot::backends
