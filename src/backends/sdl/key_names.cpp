#include "backends/sdl/key_names.h"

#include <array>
#include <string_view>
#include <utility>

namespace klot::backends {

namespace {

// The keys the game or the window keeps for itself, by place, as their names say them.
constexpr auto RESERVED_PLACES = std::to_array<std::pair<SDL_Scancode, std::string_view>>({
    {SDL_SCANCODE_ESCAPE, "escape"},
    {SDL_SCANCODE_KP_PLUS, "kp+"},
    {SDL_SCANCODE_KP_MINUS, "kp-"},
    {SDL_SCANCODE_PRINTSCREEN, "printscreen"},
    {SDL_SCANCODE_F12, "f12"},
    {SDL_SCANCODE_PAUSE, "pause"},
    {SDL_SCANCODE_LSHIFT, "shift"},
    {SDL_SCANCODE_RSHIFT, "shift"},
    {SDL_SCANCODE_LCTRL, "ctrl"},
    {SDL_SCANCODE_RCTRL, "ctrl"},
    {SDL_SCANCODE_LALT, "alt"},
    {SDL_SCANCODE_RALT, "alt"},
    {SDL_SCANCODE_CAPSLOCK, "capslock"},
    {SDL_SCANCODE_NUMLOCKCLEAR, "numlock"},
    {SDL_SCANCODE_MINUS, "-"},
    {SDL_SCANCODE_EQUALS, "="},
});

// What the key types on the player's layout without modifiers; 0 for keys that type nothing.
char32_t typed_by(SDL_Keycode sym) {
    return (sym & SDLK_SCANCODE_MASK) != 0 || sym < SDLK_SPACE ? 0 : static_cast<char32_t>(sym);
}

std::string name_of(const std::optional<session::ChosenKey>& key) {
    return key ? std::string{key->name} : std::string{};
}

} // namespace

std::string key_name(session::KeyReading reading, const SDL_Keysym& key) {
    const char32_t typed = typed_by(key.sym);
    const bool by_character = reading == session::KeyReading::by_character && typed != 0;
    if (by_character && (typed == U'-' || typed == U'+' || typed == U'=')) {
        return std::string(1, static_cast<char>(typed)); // whatever its place on this layout
    }
    if (by_character) {
        return name_of(session::chosen_key_typing(typed));
    }
    for (const auto& [place, name] : RESERVED_PLACES) {
        if (key.scancode == place) {
            return std::string{name};
        }
    }
    return name_of(session::chosen_key_at(static_cast<std::uint16_t>(key.scancode)));
}

} // namespace klot::backends
