/*
 * Runs the start screen as a state machine: page_ and cursor_ say where the player is, and each
 * event either changes them or returns an Action for the caller to carry out. Key presses and
 * commands meet in command(), a click goes to choose(), and typed characters go into the field
 * under the cursor. For a match, play_ is filled in before Action::start is returned. While
 * choosing_ holds a paddle action, the next key becomes its key instead of a command.
 */
#include "backends/start/start_screen.h"

#include <algorithm>
#include <array>
#include <utility>

namespace klot::start {

namespace {

constexpr int MIN_LEVEL = 1;
// The level's line in start_pages.cpp spells out "(1 to 5)" on its own and has to change along
// with this.
constexpr int MAX_LEVEL = 5;
constexpr std::size_t FIELD_LIMIT = session::ADDRESS_LIMIT;

// The lines of the pages whose items are fixed, by their place.
constexpr int COMPUTER_SIDE = 0;
constexpr int COMPUTER_LEVEL = 1;
constexpr int COMPUTER_START = 2;
constexpr int ONLINE_HOST = 0;
constexpr int ONLINE_JOIN = 1;
constexpr int JOIN_ADDRESS = 0;
constexpr int JOIN_CODE = 1;
constexpr int JOIN_BACK = 3;
constexpr int HOST_CANCEL = 3;
constexpr int CONTROLS_READING = 0;
constexpr int CONTROLS_FIRST_KEY = 1;
constexpr int CONTROLS_PADS = 5;
constexpr int CONTROLS_BACK = 6;

// Keys that are commands on the start screen, by their names.
constexpr auto KEY_COMMANDS = std::to_array<std::pair<std::string_view, Command>>({
    {"up", Command::up},
    {"down", Command::down},
    {"left", Command::left},
    {"right", Command::right},
    {"enter", Command::choose},
    {"kpenter", Command::choose},
    {"escape", Command::back},
});

// Printable ASCII only, so typed() can narrow a character to char without losing anything.
bool printable(char32_t character) {
    return character >= U' ' && character <= U'~';
}

// The entry of the first page that opens a page.
Entry entry_of(Page page) {
    switch (page) {
    case Page::computer:
        return Entry::computer;
    case Page::controls:
        return Entry::controls;
    case Page::watch:
        return Entry::watch;
    // Of the pages back() asks about, only the online page itself gets here; the host and join
    // pages lead back to it without asking.
    default:
        return Entry::online;
    }
}

} // namespace

StartScreen::StartScreen(Choices choices, std::optional<Play> last_play, Offer offer)
    : choices_(std::move(choices)), last_play_(std::move(last_play)), offer_(std::move(offer)) {
    // main_entries() reads last_play_ and offer_, which the initialiser list has already set. The
    // cursor starts on "play again" after a match, otherwise on the remembered way to play, or on
    // the first line if the offer leaves that entry out.
    const std::vector<Entry> entries = main_entries();
    const Entry first = last_play_ ? Entry::play_again : choices_.entry;
    const auto found = std::find(entries.begin(), entries.end(), first);
    cursor_ = found == entries.end() ? 0 : static_cast<int>(found - entries.begin());
}

Action StartScreen::handle(const Event& event) {
    if (const auto* command = std::get_if<Command>(&event)) {
        // While a key is being chosen, commands must not move the cursor or start anything; back
        // alone counts, as Escape does.
        if (choosing_) {
            return *command == Command::back ? key_chosen("escape") : Action::none;
        }
        return this->command(*command);
    }
    if (const auto* key = std::get_if<KeyPressed>(&event)) {
        return key_pressed(key->name);
    }
    if (const auto* text = std::get_if<Typed>(&event)) {
        return typed(text->character);
    }
    return pointer(std::get<Pointer>(event));
}

void StartScreen::show_host_code(std::string code, std::uint16_t port) {
    host_code_ = std::move(code);
    host_port_ = port;
}

void StartScreen::show_problem(std::string message) {
    // go() clears the message, so the problem has to be stored after it.
    go(Page::online);
    message_ = std::move(message);
}

int StartScreen::row_of_line(int line) const {
    // The help and the list of recordings have more lines than the others.
    return FIRST_LINE_ROW + (page_ == Page::help || page_ == Page::watch ? line : 2 * line);
}

Action StartScreen::command(Command command) {
    switch (command) {
    case Command::up:
        move_cursor(-1);
        return Action::none;
    case Command::down:
        move_cursor(1);
        return Action::none;
    case Command::left:
        step_value(-1);
        return Action::none;
    case Command::right:
        step_value(1);
        return Action::none;
    case Command::choose:
        return choose();
    case Command::back:
        return back();
    }
    return Action::none;
}

Action StartScreen::key_pressed(const std::string& name) {
    if (choosing_) {
        return key_chosen(name);
    }
    if (name == "f1" && page_ != Page::host_wait) {
        open_help(); // from any page but the wait for a joiner, which Escape cancels
        return Action::none;
    }
    if (name == "pageup" || name == "pagedown") {
        watch_page(name == "pageup" ? -1 : 1);
        return Action::none;
    }
    if (name == "backspace") {
        if (std::string* field = field_at_cursor(); field != nullptr && !field->empty()) {
            field->pop_back();
        }
        return Action::none;
    }
    // No letter or digit is in this table, so the names of such keys do nothing here while the
    // player types into a field.
    for (const auto& [key, command] : KEY_COMMANDS) {
        if (key == name) {
            return this->command(command);
        }
    }
    return Action::none;
}

Action StartScreen::typed(char32_t character) {
    std::string* field = field_at_cursor();
    if (choosing_ || field == nullptr || !printable(character) || field->size() >= FIELD_LIMIT) {
        return Action::none;
    }
    // Comparing pointers tells which field is being typed into; the code and the path take any
    // printable character.
    if (field == &choices_.join_address &&
        !session::address_character(static_cast<char>(character))) {
        return Action::none; // the address is remembered, and read back only as an address
    }
    field->push_back(static_cast<char>(character));
    return Action::none;
}

Action StartScreen::pointer(const Pointer& pointer) {
    // Turns a pixel into a text row counted from 1, 16 pixels to a row: y = 100 gives 100 / 16 + 1
    // = 7.
    const int row = pointer.y / 16 + 1;
    const std::vector<Line> shown = lines();
    for (int line = 0; line < static_cast<int>(shown.size()); ++line) {
        // Asked before the test for an item, so a click taken here does not also go on to
        // choose().
        if (row_of_line(line) == row && pointer.click && watch_more_clicked(line)) {
            return Action::none;
        }
        if (row_of_line(line) == row && shown[static_cast<std::size_t>(line)].item) {
            // Moving the pointer is enough to move the cursor, except while a key is being chosen,
            // when the cursor stays on that key's line.
            if (!choosing_) {
                cursor_ = line;
            }
            return pointer.click && !choosing_ ? choose() : Action::none;
        }
    }
    return Action::none;
}

// Null means there is nothing to type into at the cursor. With a match server the address line is
// plain text, so it has no field either.
std::string* StartScreen::field_at_cursor() {
    if (page_ == Page::watch) {
        return watch_selected() < 0 && !offer_.opens_files ? &watch_path_ : nullptr;
    }
    if (page_ != Page::join) {
        return nullptr;
    }
    if (cursor_ == JOIN_ADDRESS) {
        return offer_.server.empty() ? &choices_.join_address : nullptr;
    }
    return cursor_ == JOIN_CODE ? &join_code_ : nullptr;
}

void StartScreen::open_help() {
    // F1 on the help page itself must not store that page, or going back would lead to the help
    // again and again.
    if (page_ != Page::help) {
        help_left_ = {page_, cursor_};
    }
    go(Page::help);
    // lines() follows page_, so this count is right only after go().
    cursor_ = static_cast<int>(lines().size()) - 1; // on "back", its one item
}

void StartScreen::go(Page page, int cursor) {
    page_ = page;
    cursor_ = cursor;
    message_.clear();
}

void StartScreen::move_cursor(int step) {
    if (page_ == Page::watch) {
        watch_select(watch_selected() + step);
        return;
    }
    const std::vector<Line> shown = lines();
    const int count = static_cast<int>(shown.size());
    // Skips lines of text and stops at either end without wrapping round; with no item further on,
    // cursor and message stay as they are. A normal item has an empty reason, so stepping onto it
    // also clears the last message.
    for (int line = cursor_ + step; line >= 0 && line < count; line += step) {
        if (shown[static_cast<std::size_t>(line)].item) {
            cursor_ = line;
            message_ = shown[static_cast<std::size_t>(line)].reason;
            return;
        }
    }
}

void StartScreen::step_value(int step) {
    if (page_ != Page::computer) {
        return;
    }
    if (cursor_ == COMPUTER_SIDE) {
        choices_.computer.computer_side =
            choices_.computer.computer_side == Side::left ? Side::right : Side::left;
    } else if (cursor_ == COMPUTER_LEVEL) {
        // Left and right stop at 1 and 5, whereas Enter in choose() wraps round.
        choices_.computer.level = std::clamp(choices_.computer.level + step, MIN_LEVEL, MAX_LEVEL);
    }
}

Action StartScreen::choose() {
    switch (page_) {
    case Page::main:
        return choose_on_main();
    case Page::computer:
        if (cursor_ == COMPUTER_LEVEL) {
            // Steps up and wraps: 3 % 5 + 1 = 4, and 5 % 5 + 1 = 1.
            choices_.computer.level = choices_.computer.level % MAX_LEVEL + 1;
            return Action::none;
        }
        if (cursor_ == COMPUTER_SIDE) {
            step_value(1);
            return Action::none;
        }
        if (cursor_ == COMPUTER_START) {
            play_ = choices_.computer;
            return Action::start;
        }
        return back();
    case Page::online:
        if (cursor_ == ONLINE_HOST) {
            // The last match's code must go, or the page would show it until show_host_code()
            // brings the new one.
            host_code_.clear();
            go(Page::host_wait, HOST_CANCEL);
            play_ = HostMatch{};
            return Action::start;
        }
        if (cursor_ == ONLINE_JOIN) {
            // The cursor starts on the first thing still to be typed: the address if none is
            // remembered and no server is used, otherwise the code.
            go(Page::join,
               choices_.join_address.empty() && offer_.server.empty() ? JOIN_ADDRESS : JOIN_CODE);
            return Action::none;
        }
        return back();
    case Page::join:
        // Only back is singled out, so Enter on the address or the code tries to join just as the
        // join item does.
        if (cursor_ == JOIN_BACK) {
            return back();
        }
        if (!offer_.server.empty()) {
            if (join_code_.empty()) {
                message_ = "type the code the host shows";
                return Action::none;
            }
            play_ = JoinMatch{"", join_code_}; // the server finds the host by its code
            return Action::start;
        }
        if (choices_.join_address.empty() || join_code_.empty()) {
            message_ = "type the host's address and the code it shows";
            return Action::none;
        }
        play_ = JoinMatch{choices_.join_address, join_code_};
        return Action::start;
    case Page::host_wait:
        return back();
    case Page::controls:
        return choose_on_controls();
    case Page::help:
        return back();
    case Page::watch:
        return choose_on_watch();
    }
    return Action::none;
}

Action StartScreen::choose_on_main() {
    const Entry entry = main_entries()[static_cast<std::size_t>(cursor_)];
    // The cursor can stand on a greyed entry, so it is refused here, before the entry could be
    // kept as the way to play.
    if (std::string reason = greyed_because(entry); !reason.empty()) {
        message_ = std::move(reason);
        return Action::none;
    }
    if (entry == Entry::two_players || entry == Entry::computer || entry == Entry::online) {
        choices_.entry = entry; // a way to play, offered first next time
    }
    switch (entry) {
    case Entry::play_again:
        // last_play_ holds a value here, because main_entries() lists "play again" only when it
        // does.
        play_ = *last_play_;
        if (std::holds_alternative<HostMatch>(play_)) {
            host_code_.clear(); // a new code, and a new wait for a joiner
            go(Page::host_wait, HOST_CANCEL);
        } else if (std::holds_alternative<JoinMatch>(play_)) {
            go(Page::join, JOIN_CODE); // the host gives a new code for each match
            return Action::none;
        }
        return Action::start;
    case Entry::two_players:
        play_ = TwoPlayers{};
        return Action::start;
    case Entry::computer:
        go(Page::computer, COMPUTER_START);
        return Action::none;
    case Entry::online:
        go(Page::online);
        return Action::none;
    case Entry::watch:
        go(Page::watch);
        watch_top_ = 0;
        watch_select(offer_.recordings.empty() ? -1 : 0); // the newest, or the path to type
        return Action::none;
    case Entry::controls:
        go(Page::controls);
        return Action::none;
    case Entry::help:
        open_help();
        return Action::none;
    case Entry::quit:
        return Action::quit;
    }
    return Action::none;
}

// A setting is changed first and Action::save returned after it, so the caller finds the new value
// in the choices. Picking a key only begins here; key_chosen() finishes it.
Action StartScreen::choose_on_controls() {
    if (cursor_ == CONTROLS_READING) {
        session::KeyBindings& keys = choices_.keys;
        keys.reading = keys.reading == session::KeyReading::by_character
                           ? session::KeyReading::by_position
                           : session::KeyReading::by_character;
        return Action::save;
    }
    if (cursor_ == CONTROLS_PADS) {
        choices_.pads_swapped = !choices_.pads_swapped;
        return Action::save;
    }
    if (cursor_ == CONTROLS_BACK) {
        return back();
    }
    const auto action = static_cast<session::PaddleAction>(cursor_ - CONTROLS_FIRST_KEY);
    choosing_ = action;
    message_ = "press the key for " + std::string{session::action_name(action)} +
               " (Escape keeps the one it has)";
    return Action::none;
}

// Takes the key pressed for the action in choosing_. A refused key leaves choosing_ set, so the
// next press is another try; only Escape or an accepted key ends the choice.
Action StartScreen::key_chosen(const std::string& name) {
    if (name == "escape") {
        choosing_.reset();
        message_.clear();
        return Action::none;
    }
    if (auto reason = session::reserved_because(name)) {
        message_ = name + " cannot be chosen: " + *reason;
        return Action::none;
    }
    const std::optional<session::ChosenKey> key = session::chosen_key_named(name);
    if (!key) {
        message_ = "that key cannot be chosen; press another";
        return Action::none;
    }
    // The new key is tried in a copy, so a duplicate is found with the key in place while the
    // bindings in use stay unchanged.
    session::KeyBindings keys = choices_.keys;
    keys.keys[static_cast<std::size_t>(*choosing_)] = *key;
    // Becomes false again once the player has picked the default keys one by one.
    keys.chosen = keys.keys != session::KeyBindings::default_keys();
    if (auto twice = session::duplicate_in(keys)) {
        message_ = *twice;
        return Action::none;
    }
    choices_.keys = keys;
    // Reads *choosing_, so it has to come before the reset.
    message_ = std::string{session::action_name(*choosing_)} + ": " + std::string{key->name};
    choosing_.reset();
    return Action::save;
}

Action StartScreen::back() {
    switch (page_) {
    case Page::main: {
        const std::vector<Entry> entries = main_entries();
        // Without a quit entry in the menu, Escape on the main page does nothing.
        const bool way_out =
            std::find(entries.begin(), entries.end(), Entry::quit) != entries.end();
        return way_out ? Action::quit : Action::none;
    }
    case Page::host_wait:
        go(Page::online, ONLINE_HOST);
        // Leaving the page is not enough: the caller was told to start hosting and has to be told
        // to stop.
        return Action::cancel_host;
    case Page::join:
        go(Page::online, ONLINE_JOIN);
        return Action::none;
    case Page::help:
        go(help_left_.first, help_left_.second); // where F1 or the help entry was pressed
        return Action::none;
    default: {
        const std::vector<Entry> entries = main_entries();
        // The place is looked up because it varies: "against the computer" is at 1 in the full
        // menu, and at 2 once "play again" stands before it.
        const auto found = std::find(entries.begin(), entries.end(), entry_of(page_));
        go(Page::main, static_cast<int>(found - entries.begin()));
        return Action::none;
    }
    }
}

// cursor_ on the main page is an index into this list, so it must come out the same at each call
// while the page is open; it depends only on last_play_ and offer_. Left-out entries are removed
// last, so the offer can drop "play again" too.
std::vector<Entry> StartScreen::main_entries() const {
    std::vector<Entry> entries{Entry::two_players, Entry::computer, Entry::online, Entry::watch,
                               Entry::controls,    Entry::help,     Entry::quit};
    if (last_play_) {
        entries.insert(entries.begin(), Entry::play_again);
    }
    std::erase_if(entries, [this](Entry entry) {
        return std::find(offer_.left_out.begin(), offer_.left_out.end(), entry) !=
               offer_.left_out.end();
    });
    return entries;
}

} // namespace klot::start
