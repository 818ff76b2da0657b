// Every key the README names, pressed as a real X key event in a window of the program's
// own: the queue entry the game gets and the name its recording writes down.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc_keys.h"
#include "session/script.h"
#include "support/window_session.h"

namespace {

using namespace klot::platform;
using namespace klot::session;
using namespace std::chrono_literals;

struct NamedKey {
    std::string_view name;    // as scripts and recordings name it
    std::string_view keysym;  // the X key xdotool presses
    std::optional<Key> entry; // what the game finds in its queue
};

// Sent in this order: the lock keys twice, so the keys after them are pressed as before;
// the numeric pad's cursor keys before Num Lock.
constexpr NamedKey NAMED_KEYS[] = {
    {"space", "space", Key{32, 57}},
    {"enter", "Return", Key{13, 28}},
    {"backspace", "BackSpace", Key{8, 14}},
    {"tab", "Tab", Key{9, 15}},
    {"up", "Up", Key{224, 72}},
    {"down", "Down", Key{224, 80}},
    {"left", "Left", Key{224, 75}},
    {"right", "Right", Key{224, 77}},
    {"home", "Home", Key{224, 71}},
    {"end", "End", Key{224, 79}},
    {"pageup", "Prior", Key{224, 73}},
    {"pagedown", "Next", Key{224, 81}},
    {"insert", "Insert", Key{224, 82}},
    {"delete", "Delete", Key{224, 83}},
    {"f2", "F2", Key{0, 60}},
    {"f3", "F3", Key{0, 61}},
    {"f4", "F4", Key{0, 62}},
    {"f5", "F5", Key{0, 63}},
    {"f6", "F6", Key{0, 64}},
    {"f7", "F7", Key{0, 65}},
    {"f8", "F8", Key{0, 66}},
    {"f9", "F9", Key{0, 67}},
    {"f10", "F10", Key{0, 68}},
    {"f11", "F11", Key{0, 133}},
    {"kp8", "KP_Up", Key{0, 72}},
    {"kp2", "KP_Down", Key{0, 80}},
    {"shift", "Shift_L", std::nullopt},
    {"ctrl", "Control_L", std::nullopt},
    {"alt", "Alt_L", std::nullopt},
    {"capslock", "Caps_Lock", std::nullopt},
    {"capslock", "Caps_Lock", std::nullopt},
    {"numlock", "Num_Lock", std::nullopt},
    {"numlock", "Num_Lock", std::nullopt},
    {"escape", "Escape", Key{27, 1}},
};

// Named in scripts, but the window keeps them for itself: F1 shows the help, F12 saves a
// screenshot.
constexpr std::string_view WINDOW_OWN_KEYS[] = {"f1", "f12"};

constexpr std::string_view SHIFTED = "ABCDEFGHIJKLMNOPQRSTUVWXYZ~!@#$%^&*()_+{}|:\"<>?";

std::string printable_characters() {
    std::string text;
    for (char c = '!'; c <= '~'; ++c) {
        text += c;
    }
    return text;
}

// The key names of the README's list, from "Key names:" to the raw entry "code C S" (which no
// key types): each name in backquotes, f1 ... f12 spelt out.
std::set<std::string> readme_key_names() {
    const std::string readme = klot::testing::read_file(KLOT_README);
    const std::size_t start = readme.find("Key names:");
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = readme.find("`code C S`", start);
    if (end == std::string::npos) {
        return {};
    }
    const std::string paragraph = readme.substr(start, end - start);
    std::set<std::string> names;
    const std::regex quoted{"`([^`]+)`"};
    for (std::sregex_iterator it{paragraph.begin(), paragraph.end(), quoted}, last; it != last;
         ++it) {
        names.insert((*it)[1]);
    }
    if (paragraph.find("`f1` … `f12`") != std::string::npos) {
        for (int n = 2; n <= 11; ++n) {
            std::string name = "f";
            name += std::to_string(n); // appended: GCC 12 warns wrongly on "f" + a string
            names.insert(name);
        }
    }
    return names;
}

TEST(KeyList, IsTheReadmeList) {
    const std::set<std::string> readme = readme_key_names();
    ASSERT_FALSE(readme.empty()) << "no key names found in " << KLOT_README;
    std::set<std::string> named;
    for (const NamedKey& key : NAMED_KEYS) {
        named.insert(std::string{key.name});
    }
    named.insert(std::begin(WINDOW_OWN_KEYS), std::end(WINDOW_OWN_KEYS));
    std::set<std::string> readme_named;
    for (const std::string& name : readme) {
        if (name.size() == 1) {
            EXPECT_NE(printable_characters().find(name), std::string::npos) << name;
        } else {
            readme_named.insert(name);
        }
    }
    EXPECT_EQ(named, readme_named) << "the test's keys and the README's key names differ";
}

struct Pressed {
    std::string name;
    std::optional<Key> entry;
    friend bool operator==(const Pressed&, const Pressed&) = default;
};

void PrintTo(const Pressed& pressed, std::ostream* out) {
    *out << pressed.name;
    if (pressed.entry) {
        *out << " (" << int{pressed.entry->char_code} << " " << int{pressed.entry->scan_code}
             << ")";
    } else {
        *out << " (no entry)";
    }
}

// What the recording says of each key press, in order.
std::vector<Pressed> recorded_presses(const std::string& text) {
    std::vector<Pressed> presses;
    const auto parsed = parse_script(text, "recording");
    if (!std::holds_alternative<Script>(parsed)) {
        ADD_FAILURE() << "the recording does not read back:\n" << text;
        return presses;
    }
    const Script& script = std::get<Script>(parsed);
    for (const Event& event : events_of(script)) {
        if (event.kind != EventKind::key && event.kind != EventKind::ahead) {
            continue;
        }
        // The name is the rest of the line after "N key " or "N ahead ".
        const std::string line = format_line(event);
        const std::size_t name_at = line.find(' ', line.find(' ') + 1) + 1;
        presses.push_back({line.substr(name_at), event.press.entry});
    }
    return presses;
}

TEST(EveryKey, ReachesTheGameAndTheRecordingByItsName) {
    klot::testing::WindowSession session;
    if (auto missing = session.missing()) {
        GTEST_SKIP() << *missing;
    }
    const std::string recording = session.path("session.txt");
    auto klot = session.start({"--scale", "1", "--clock", "12:00:00.00", "--record", recording});
    ASSERT_TRUE(session.title_screen_shown(10s)) << session.log();

    // The named keys first, Escape last: it ends the game.
    std::vector<Pressed> expected;
    std::vector<std::string> keysyms;
    for (const NamedKey& key : NAMED_KEYS) {
        keysyms.emplace_back(key.keysym);
        expected.push_back({std::string{key.name}, key.entry});
    }
    const std::string escape = keysyms.back();
    keysyms.pop_back();
    const Pressed escape_press = expected.back();
    expected.pop_back();
    ASSERT_EQ(session.key(keysyms), 0);
    const std::string characters = printable_characters();
    for (char c : characters) {
        if (SHIFTED.find(c) != std::string_view::npos) {
            expected.push_back({"shift", std::nullopt}); // xdotool holds Shift for it
        }
        const auto code = static_cast<std::uint8_t>(c);
        expected.push_back({std::string(1, c), Key{code, scan_code_of_character(code)}});
    }
    ASSERT_EQ(session.type(characters), 0);
    // Typed faster than the game reads them, keys fill the queue, and a key pressed while it
    // is full is dropped, as on the PC: Escape is pressed again until the game reads one.
    std::optional<int> status;
    int escapes = 0;
    while (!status && escapes < 5) {
        ASSERT_EQ(session.key({escape}), 0);
        ++escapes;
        status = klot->wait_exit(escapes < 5 ? 3s : 10s);
    }
    ASSERT_EQ(status, 0) << session.log();

    const std::string text = klot::testing::read_file(recording);
    std::vector<Pressed> presses = recorded_presses(text);
    // Every Escape recorded before the game ended counts as one press at the end.
    while (presses.size() > expected.size() + 1 && presses.back() == escape_press) {
        presses.pop_back();
    }
    expected.push_back(escape_press);
    ASSERT_EQ(presses.size(), expected.size()) << text;
    for (std::size_t i = 0; i < presses.size(); ++i) {
        EXPECT_EQ(presses[i], expected[i]) << "press " << i;
    }
}

} // namespace
