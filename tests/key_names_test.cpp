// The start screen names a key pressed as the command line names it, found as the reading
// finds paddle keys, so that a key chosen by pressing it is the key the match then reads.
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "backends/sdl/key_names.h"
#include "session/key_bindings.h"

namespace klot::testing {
namespace {

using session::KeyReading;

constexpr KeyReading CHARACTER = KeyReading::by_character;
constexpr KeyReading POSITION = KeyReading::by_position;

// A key press as SDL reports it, with the place of the key apart from what the layout types there,
// and the name expected under the given reading. An empty name means that the key cannot be named.
struct Pressed {
    const char* what;
    KeyReading reading;
    SDL_Scancode place;
    SDL_Keycode types;
    std::string name;
};

TEST(KeyNames, AKeyPressedIsNamedByWhatItTypesOrWhereItSits) {
    // The same press can have two names: the key at the US 'z' that types 'y' is "y" by character
    // and "z" by position. A key typing 0xE9 has no name by character but is "2" by position. Keys
    // that type nothing, such as arrows and function keys, go by fixed names. Keys that may not be
    // chosen, like Escape, are named too, so that a refusal can be explained.
    const std::vector<Pressed> cases{
        {"a letter", CHARACTER, SDL_SCANCODE_W, SDLK_w, "w"},
        {"German y by character", CHARACTER, SDL_SCANCODE_Z, SDLK_y, "y"},
        {"German y by position", POSITION, SDL_SCANCODE_Z, SDLK_y, "z"},
        {"a key typing a character no US key types", CHARACTER, SDL_SCANCODE_2, 0xE9, ""},
        {"the same key by position", POSITION, SDL_SCANCODE_2, 0xE9, "2"},
        {"space", CHARACTER, SDL_SCANCODE_SPACE, SDLK_SPACE, "space"},
        {"comma", CHARACTER, SDL_SCANCODE_COMMA, SDLK_COMMA, "comma"},
        {"an arrow", CHARACTER, SDL_SCANCODE_UP, SDLK_UP, "up"},
        {"enter", CHARACTER, SDL_SCANCODE_RETURN, SDLK_RETURN, "enter"},
        {"the keypad's enter", POSITION, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, "kpenter"},
        {"a keypad digit", CHARACTER, SDL_SCANCODE_KP_8, SDLK_KP_8, "kp8"},
        {"escape", CHARACTER, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, "escape"},
        {"f1", CHARACTER, SDL_SCANCODE_F1, SDLK_F1, "f1"},
        {"f12", POSITION, SDL_SCANCODE_F12, SDLK_F12, "f12"},
        {"German minus by character", CHARACTER, SDL_SCANCODE_SLASH, SDLK_MINUS, "-"},
        {"German minus by position", POSITION, SDL_SCANCODE_SLASH, SDLK_MINUS, "/"},
        {"German plus by character", CHARACTER, SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS, "+"},
        {"German sharp s by position", POSITION, SDL_SCANCODE_MINUS, 0xDF, "-"},
        {"US equals", CHARACTER, SDL_SCANCODE_EQUALS, SDLK_EQUALS, "="},
        {"the keypad's plus", CHARACTER, SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, "kp+"},
        {"shift", CHARACTER, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, "shift"},
        {"caps lock", POSITION, SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, "capslock"},
        {"print screen", CHARACTER, SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, "printscreen"},
        {"a key with no name", CHARACTER, SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, ""},
    };
    for (const Pressed& c : cases) {
        // Starts zeroed, so no modifier is held; only the two fields set here vary between the
        // cases.
        SDL_Keysym key{};
        key.scancode = c.place;
        key.sym = c.types;
        const std::string name = backends::key_name(c.reading, key);
        EXPECT_EQ(name, c.name) << c.what;
        // A key without a name has nothing to look up. Any other name must be known on one of two
        // sides: "w" can be chosen, while "escape" is reserved with a reason. A name found in
        // neither would be shown to the player yet be unknown on the command line.
        if (!name.empty()) {
            EXPECT_TRUE(session::chosen_key_named(name) || session::reserved_because(name))
                << c.what << ": '" << name << "' is a name the command line knows";
        }
    }
}

} // namespace
} // namespace klot::testing
