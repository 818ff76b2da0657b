// Keys of one's choice as the window reads its key-downs: each keypad key chosen, by position
// or by character, is the key at its own place on the keypad and no neighbour of it.
#include <optional>
#include <string_view>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "backends/sdl/chosen_keys.h"
#include "session/key_bindings.h"

namespace klot::testing {
namespace {

struct PadKey {
    std::string_view name;
    SDL_Scancode scancode;
    SDL_Keycode sym;
};

const std::vector<PadKey> PAD_KEYS{
    {"kp1", SDL_SCANCODE_KP_1, SDLK_KP_1},
    {"kp2", SDL_SCANCODE_KP_2, SDLK_KP_2},
    {"kp3", SDL_SCANCODE_KP_3, SDLK_KP_3},
    {"kp4", SDL_SCANCODE_KP_4, SDLK_KP_4},
    {"kp5", SDL_SCANCODE_KP_5, SDLK_KP_5},
    {"kp6", SDL_SCANCODE_KP_6, SDLK_KP_6},
    {"kp7", SDL_SCANCODE_KP_7, SDLK_KP_7},
    {"kp8", SDL_SCANCODE_KP_8, SDLK_KP_8},
    {"kp9", SDL_SCANCODE_KP_9, SDLK_KP_9},
    {"kp0", SDL_SCANCODE_KP_0, SDLK_KP_0},
    {"kp.", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD},
    {"kp/", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE},
    {"kp*", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY},
    {"kpenter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER},
};

// The game key a key-down of this keypad key makes, if it makes one.
std::optional<platform::Key> entry_of(const session::KeyBindings& bindings, const PadKey& key) {
    SDL_Keysym keysym{};
    keysym.scancode = key.scancode;
    keysym.sym = key.sym;
    const std::optional<backends::KeyDownInfo> down =
        backends::chosen_key_down(bindings, keysym, 1000);
    return down ? down->entry : std::nullopt;
}

TEST(ChosenKeys, AKeypadKeyMovesThePaddleFromItsOwnPlaceOnly) {
    const platform::Key left_up = session::game_key(session::PaddleAction::left_up);
    for (const session::KeyReading reading :
         {session::KeyReading::by_position, session::KeyReading::by_character}) {
        for (const PadKey& chosen : PAD_KEYS) {
            SCOPED_TRACE(::testing::Message()
                         << chosen.name << " read " << session::key_reading_name(reading));
            session::KeyBindings bindings;
            bindings.reading = reading;
            bindings.set_side(
                true, {*session::chosen_key_named(chosen.name), *session::chosen_key_named("q")});
            for (const PadKey& pressed : PAD_KEYS) {
                EXPECT_EQ(entry_of(bindings, pressed) == left_up, pressed.name == chosen.name)
                    << "pressed " << pressed.name;
            }
        }
    }
}

} // namespace
} // namespace klot::testing
