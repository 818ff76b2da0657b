#include "backends/sdl/chosen_keys.h"

#include "backends/sdl/pc_keyboard.h"

namespace klot::backends {

namespace {

// What the key types on the player's layout without modifiers; 0 for keys that type nothing.
char32_t typed_character(SDL_Keycode sym) {
    return (sym & SDLK_SCANCODE_MASK) != 0 || sym < SDLK_SPACE ? 0 : static_cast<char32_t>(sym);
}

// The action whose game key this key-down would make on its own: the left side's keys by the
// character they type, the right side's cursor keys by their entry (either Up, either Down).
std::optional<session::PaddleAction> own_action(const SDL_Keysym& key, std::uint32_t time_ms) {
    const char32_t typed = typed_character(key.sym);
    const std::optional<platform::Key> entry = read_key_down(key, time_ms).entry;
    for (std::size_t i = 0; i < session::PADDLE_ACTIONS; ++i) {
        const platform::Key game = session::GAME_KEYS[i];
        const bool cursor_key = game.char_code == platform::CURSOR_BLOCK_CODE;
        const bool makes_it =
            cursor_key ? entry && entry->scan_code == game.scan_code &&
                             (entry->char_code == 0 || entry->char_code == game.char_code)
                       : typed == game.char_code;
        if (makes_it) {
            return static_cast<session::PaddleAction>(i);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<KeyDownInfo> chosen_key_down(const session::KeyBindings& bindings,
                                           const SDL_Keysym& key, std::uint32_t time_ms) {
    if (!bindings.translates() || (key.mod & (KMOD_CTRL | KMOD_ALT)) != 0) {
        return std::nullopt;
    }
    const std::uint8_t scan = pc_scan_code(key.scancode);
    const auto usage = static_cast<std::uint16_t>(key.scancode);
    if (auto action = bindings.action_of(usage, typed_character(key.sym))) {
        return KeyDownInfo{EntrySource::key_over_text, session::game_key(*action), scan, 0,
                           time_ms};
    }
    if (auto action = own_action(key, time_ms); action && bindings.replaced(*action)) {
        return KeyDownInfo{EntrySource::key_over_text, std::nullopt, scan, 0, time_ms};
    }
    return std::nullopt;
}

} // namespace klot::backends
