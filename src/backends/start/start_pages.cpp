/*
 * Makes the texts of the start screen: the heading and the lines of the page that is open. lines()
 * builds them anew from the screen's state at each call, and drawing, cursor moves and pointer
 * hits all work from that list. The place of a line matters as much as its text, because
 * start_screen.cpp knows the items of the fixed pages by their index.
 */
#include <string>

#include "backends/start/help_text.h"
#include "backends/start/start_screen.h"

namespace klot::start {

namespace {

constexpr std::string_view WATCH_REASON = "comes in a later version; klot --verify FILE checks one";

// A line the cursor can stop on; it starts out enabled and without a reason.
Line item(std::string text) {
    return {std::move(text), true, true, {}};
}

// A line the cursor passes over. It counts as enabled so that it is drawn in the text colour, not
// in grey.
Line text(std::string text) {
    return {std::move(text), false, true, {}};
}

std::string_view entry_label(Entry entry) {
    switch (entry) {
    case Entry::play_again:
        return "play again";
    case Entry::two_players:
        return "two players here";
    case Entry::computer:
        return "against the computer";
    case Entry::online:
        return "online";
    case Entry::watch:
        return "watch a recording";
    case Entry::controls:
        return "controls";
    case Entry::help:
        return "help";
    case Entry::quit:
        return "quit";
    }
    return {};
}

std::string side_name(Side side) {
    return side == Side::left ? "left" : "right";
}

// A help line with its two columns.
std::string help_row(const HelpLine& line) {
    std::string row{line.keys};
    // Pads the keys to 21 characters so that the second column starts at 22: "F1" gets 19 spaces.
    // Longer keys would be cut off here.
    row.resize(HELP_DOES_COLUMN - 1, ' ');
    return row + std::string{line.does};
}

// The order is fixed by the CONTROLS_ constants of start_screen.cpp: the reading at 0, the keys
// from 1, the pads at 5 and back at 6. That holds for four keys; another number of them needs new
// constants.
std::vector<Line> control_lines(const Choices& choices) {
    const session::KeyBindings& keys = choices.keys;
    std::vector<Line> shown{
        item(std::string{"keys found by: "} + (keys.reading == session::KeyReading::by_character
                                                   ? "the character they type"
                                                   : "where they sit on the keyboard"))};
    for (std::size_t i = 0; i < keys.keys.size(); ++i) {
        // A key's index is the number of its paddle action, and the controls page turns a line
        // back into an action by the same rule.
        const auto action = static_cast<session::PaddleAction>(i);
        shown.push_back(item(std::string{session::action_name(action)} + ": " +
                             std::string{keys.keys[i].name}));
    }
    shown.push_back(item(choices.pads_swapped ? "pads: first pad right, second left"
                                              : "pads: first pad left, second right"));
    shown.push_back(item("back"));
    return shown;
}

} // namespace

// An empty answer means the entry can be chosen; lines() and choose_on_main() both go by that. A
// reason given in the offer comes before the built-in one for watching.
std::string StartScreen::greyed_because(Entry entry) const {
    for (const auto& [greyed, reason] : offer_.greyed) {
        if (greyed == entry) {
            return reason;
        }
    }
    return entry == Entry::watch && !offer_.watching ? std::string{WATCH_REASON} : std::string{};
}

std::string_view StartScreen::heading() const {
    switch (page_) {
    case Page::main:
        return "";
    case Page::computer:
        return "against the computer";
    case Page::online:
        return "online";
    case Page::host_wait:
        return "host a match";
    case Page::join:
        return "join a match";
    case Page::controls:
        return "controls";
    case Page::help:
        return "keys of a match";
    case Page::watch:
        return "watch a recording";
    }
    return {};
}

// An empty host_code_ stands for a match that is not ready to be joined yet. The port is named
// only when no match server is used.
std::string StartScreen::host_wait_line() const {
    if (!offer_.server.empty()) {
        return host_code_.empty() ? "asking the match server for a code"
                                  : "through " + offer_.server + ": waiting for them to join";
    }
    return host_code_.empty() ? "opening the port"
                              : "port " + std::to_string(host_port_) + ": waiting for them to join";
}

std::vector<Line> StartScreen::lines() const {
    switch (page_) {
    case Page::main: {
        std::vector<Line> shown;
        for (const Entry entry : main_entries()) {
            shown.push_back(item(std::string{entry_label(entry)}));
            // A greyed entry remains an item, so the cursor can stop on it and show the reason as
            // the message.
            shown.back().reason = greyed_because(entry);
            shown.back().enabled = shown.back().reason.empty();
        }
        return shown;
    }
    case Page::computer:
        return {item("the computer plays: " + side_name(choices_.computer.computer_side)),
                item("level: " + std::to_string(choices_.computer.level) + " (1 to 5)"),
                item("start"), item("back")};
    case Page::online:
        return {item("host a match"), item("join a match"), item("back")};
    case Page::host_wait:
        // Three lines of text put cancel, the page's only item, at index 3, which is HOST_CANCEL.
        return {text("give the other player this code:"),
                text(host_code_.empty() ? "..." : host_code_), text(host_wait_line()),
                item("cancel")};
    case Page::join:
        // With a match server the address turns into plain text instead of going away, so the code
        // stays at index 1 and back at 3 either way.
        return {offer_.server.empty() ? item("address: " + choices_.join_address)
                                      : text("through the match server " + offer_.server),
                item("code: " + join_code_), item("join"), item("back")};
    case Page::controls:
        return control_lines(choices_);
    case Page::watch:
        return watch_lines();
    case Page::help: {
        std::vector<Line> shown;
        for (const HelpLine& line : help_lines()) {
            shown.push_back(text(help_row(line)));
        }
        // This has to stay the last line, because open_help() puts the cursor there.
        shown.push_back(item("back"));
        return shown;
    }
    }
    return {};
}

} // namespace klot::start
