/*
 * Translates between the page's plain values and the start screen's own types. Key presses become
 * screen events, and a finished screen state goes out as JSON. A chosen play is packed into three
 * integers, which the page hands back on a later run to preset the choices. The functions keep no
 * state between calls; what they decide goes into their return value or the request passed in.
 */
#include "backends/web/page_start_input.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace klot::backends {

namespace {

// The page keeps these kinds from one run to the next, so renumbering them changes what an already
// kept triple means.
constexpr int NO_PLAY = 0;
constexpr int TWO_PLAYERS = 1;
constexpr int AGAINST_COMPUTER = 2;
constexpr int MIN_LEVEL = 1;
constexpr int MAX_LEVEL = 5;

std::string_view page_name(start::Page page) {
    switch (page) {
    case start::Page::main:
        return "main";
    case start::Page::computer:
        return "computer";
    case start::Page::online:
        return "online";
    case start::Page::host_wait:
        return "host_wait";
    case start::Page::join:
        return "join";
    case start::Page::controls:
        return "controls";
    case start::Page::help:
        return "help";
    case start::Page::watch:
        return "watch";
    }
    // Reached just for a value outside the enumerators; the page name is then empty.
    return {};
}

// A JSON string: quotes, backslashes and control characters escaped.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            std::array<char, 8> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(c));
            out += escaped.data();
        } else {
            // Bytes from 0x80 up also land here, because the control test compares them as
            // unsigned; UTF-8 text passes through unchanged.
            out += c;
        }
    }
    return out + '"';
}

const char* json_bool(bool value) {
    return value ? "true" : "false";
}

} // namespace

start::Event start_event_of_key(const platform::KeyPress& press) {
    return start::KeyPressed{platform::name_of(press)};
}

// The start screen queues this after the key event of the same press, so "a" yields two events and
// "escape" one.
std::optional<start::Typed> typed_of_key(const platform::KeyPress& press) {
    const std::string name = platform::name_of(press);
    if (name.size() != 1 || name[0] < ' ' || name[0] > '~') {
        return std::nullopt;
    }
    return start::Typed{static_cast<char32_t>(name[0])};
}

start::Offer page_offer(const StartRequest& request, const std::string& server) {
    start::Offer offer{{}, {start::Entry::controls, start::Entry::quit}};
    if (server.empty()) {
        offer.greyed.emplace_back(start::Entry::online,
                                  "needs a match server: add ?server=HOST:PORT to the address");
    }
    offer.server = server;
    offer.watching = true; // a file can be opened even with no match kept
    for (const std::string& path : request.recording_paths) {
        offer.recordings.push_back({path});
    }
    offer.recording_labels = request.recording_labels;
    offer.opens_files = true; // with the browser's own file chooser
    return offer;
}

PlayNumbers numbers_of_play(const start::Play& play) {
    if (std::holds_alternative<start::TwoPlayers>(play)) {
        return {TWO_PLAYERS, 0, 0};
    }
    if (const auto* computer = std::get_if<start::AgainstComputer>(&play)) {
        // The computer on the left at level 3 gives {2, 1, 3}.
        return {AGAINST_COMPUTER, computer->computer_side == start::Side::left ? 1 : 0,
                computer->level};
    }
    // Online matches and recordings end here; take_page_play handles recordings before it asks for
    // numbers.
    return {NO_PLAY, 0, 0};
}

std::optional<start::Play> play_of_numbers(const PlayNumbers& numbers) {
    const auto [kind, left, level] = numbers;
    if (kind == TWO_PLAYERS) {
        return start::TwoPlayers{};
    }
    // The numbers come from outside the module, so each is checked: {2, 0, 5} is the computer on
    // the right at level 5, {2, 1, 6} gives nothing. For two players the last two are ignored.
    if (kind == AGAINST_COMPUTER && (left == 0 || left == 1) && level >= MIN_LEVEL &&
        level <= MAX_LEVEL) {
        return start::AgainstComputer{left == 1 ? start::Side::left : start::Side::right, level};
    }
    return std::nullopt;
}

start::Choices choices_after(const std::optional<start::Play>& last_play) {
    start::Choices choices;
    if (!last_play) {
        return choices;
    }
    // After a two-player match the choices keep their defaults.
    if (const auto* computer = std::get_if<start::AgainstComputer>(&*last_play)) {
        choices.computer = *computer;
        choices.entry = start::Entry::computer;
    }
    return choices;
}

bool take_page_play(const start::Play& play, StartRequest& request) {
    if (const auto* recording = std::get_if<start::WatchRecording>(&play)) {
        request.choice = StartChoice::watch;
        request.watch_path = recording->path;
        return true;
    }
    const PlayNumbers numbers = numbers_of_play(play);
    if (numbers[0] == NO_PLAY) {
        // The request is still untouched here, so the caller can go on to try the play as an
        // online match.
        return false;
    }
    request.choice = numbers[0] == TWO_PLAYERS ? StartChoice::two_players : StartChoice::computer;
    request.choices.computer_left = numbers[1] == 1;
    // Two players carry level 0, below MIN_LEVEL, so the request's earlier level stays.
    request.choices.computer_level =
        numbers[0] == AGAINST_COMPUTER ? numbers[2] : request.choices.computer_level;
    return true;
}

std::string start_screen_json(const start::StartScreen& screen) {
    std::string out = "{\"page\":" + json_string(page_name(screen.page())) +
                      ",\"heading\":" + json_string(screen.heading()) +
                      ",\"cursor\":" + std::to_string(screen.cursor()) + ",\"lines\":[";
    const std::vector<start::Line> lines = screen.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const start::Line& line = lines[i];
        // The separator is made a std::string first, since two character pointers cannot be added.
        out += std::string{i == 0 ? "" : ","} + "{\"text\":" + json_string(line.text) +
               ",\"item\":" + json_bool(line.item) + ",\"enabled\":" + json_bool(line.enabled) +
               ",\"reason\":" + json_string(line.reason) +
               ",\"row\":" + std::to_string(screen.row_of_line(static_cast<int>(i))) + "}";
    }
    return out + "],\"message\":" + json_string(screen.message()) + "}";
}

} // namespace klot::backends
