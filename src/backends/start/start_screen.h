#pragma once
// The program's own screen before a match: the ways to play, the controls, the help. It knows
// nothing of windows or pages: a host feeds it events and shows what draw_start_screen draws.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "backends/start/watch_list.h"
#include "session/key_bindings.h"
#include "session/remembered_choices.h"

namespace klot::start {

enum class Side { left, right };

// The ways to play that the start screen starts.
struct TwoPlayers {
    friend bool operator==(const TwoPlayers&, const TwoPlayers&) = default;
};
struct AgainstComputer {
    Side computer_side = Side::right;
    int level = 3;
    friend bool operator==(const AgainstComputer&, const AgainstComputer&) = default;
};
struct HostMatch {
    friend bool operator==(const HostMatch&, const HostMatch&) = default;
};
struct JoinMatch {
    std::string address;
    std::string code;
    friend bool operator==(const JoinMatch&, const JoinMatch&) = default;
};
// A recording to watch, by its path.
struct WatchRecording {
    std::string path;
    friend bool operator==(const WatchRecording&, const WatchRecording&) = default;
};
using Play = std::variant<TwoPlayers, AgainstComputer, HostMatch, JoinMatch, WatchRecording>;

// The entries of the first page, top to bottom.
enum class Entry { play_again, two_players, computer, online, watch, controls, help, quit };

// What a host leaves off the first page: entries it cannot start yet, greyed with the
// reason, and entries it has no use for (a page has no way out of itself), not shown; and
// the recordings it can play.
struct Offer {
    std::vector<std::pair<Entry, std::string>> greyed;
    std::vector<Entry> left_out;
    // The host has a player: "watch a recording" lists these, newest first, and takes a path.
    bool watching = false;
    std::vector<WatchRecording> recordings{};
    std::vector<std::string> recording_labels{}; // one a recording: "2027-01-04 10:42  two ... 3:2"
    // The host opens a file its own way (a page's file chooser) rather than by a typed path.
    bool opens_files = false;
    // The match server the host plays online through, "host:port": a joiner then types the
    // code alone, and a host's wait names the server rather than a port.
    std::string server{};
};

// What the start screen remembers between runs.
struct Choices {
    Entry entry = Entry::two_players; // where the cursor starts
    AgainstComputer computer{};
    std::string join_address;
    session::KeyBindings keys{};
    bool pads_swapped = false; // the first pad plays the right paddle
    friend bool operator==(const Choices&, const Choices&) = default;
};

// A player's command, from the arrows, Enter and Escape, a pad's D-pad, south and east buttons.
enum class Command { up, down, left, right, choose, back };
// A key pressed, by its name in the key names of the command line ("w", "up", "escape",
// "f12"); read as a command unless a key is being chosen.
struct KeyPressed {
    std::string name;
};
// A character typed, for the address and code fields.
struct Typed {
    char32_t character;
};
// The mouse at a point of the 640 x 480 screen; click when its button went down there.
struct Pointer {
    int x;
    int y;
    bool click;
};
using Event = std::variant<Command, KeyPressed, Typed, Pointer>;

// What the host does after an event.
enum class Action {
    none,        // show the screen again
    start,       // start play()
    quit,        // end the program
    cancel_host, // stop waiting for a joiner
    save,        // the choices changed: store them
    open_file,   // the host opens a recording of the player's choosing its own way
};

enum class Page { main, computer, online, host_wait, join, controls, help, watch };

// One line of a page as shown: items can be chosen, the others are text.
struct Line {
    std::string text;
    bool item = false;
    bool enabled = true;
    std::string reason; // why a disabled item cannot be chosen
};

// The text rows of the screen the pages use (1 to 30, as the game's text rows).
constexpr int TITLE_ROW = 2;
constexpr int HEADING_ROW = 5;
constexpr int FIRST_LINE_ROW = 8;
constexpr int MESSAGE_ROW = 27;
constexpr int FOOTER_ROW = 29;

class StartScreen {
  public:
    // after_match: a match has just ended, so "play again" comes first.
    explicit StartScreen(Choices choices, std::optional<Play> last_play = std::nullopt,
                         Offer offer = {});

    Action handle(const Event& event);

    Page page() const { return page_; }
    const Choices& choices() const { return choices_; }
    // The way to play chosen, after Action::start.
    const Play& play() const { return play_; }
    // The host's code and port to give the joiner, once the host has them.
    void show_host_code(std::string code, std::uint16_t port);
    // The host could not start or the link failed: back to the online page with the reason.
    void show_problem(std::string message);
    // The recording chosen cannot be watched: the page stays as it is, with the reason's first
    // line in the message row.
    void refuse_watching(std::string_view reason);
    // After Action::start on a recording to watch: opens it with open, which gives the reason
    // it cannot be or nothing, and refuses it with that reason; false when it was refused.
    // True for any other way to play, or with no open.
    bool open_chosen(const std::function<std::string(const std::string& path)>& open);

    std::string_view heading() const;
    std::vector<Line> lines() const;
    int cursor() const { return cursor_; } // the selected line
    const std::string& message() const { return message_; }
    // The text row of a line of the page shown.
    int row_of_line(int line) const;
    // A key is being chosen: the next key pressed is that key, whatever it is.
    bool choosing_key() const { return choosing_.has_value(); }

  private:
    Action command(Command command);
    Action choose();
    Action choose_on_main();
    Action choose_on_controls();
    Action choose_on_watch();
    // The watch page's list: what of it is in sight, and the line selected, -1 for the path
    // and the number of recordings for "back".
    ListWindow watch_window() const;
    std::vector<Line> watch_lines() const;
    int watch_selected() const;
    void watch_select(int selected);
    void watch_page(int step);
    bool watch_more_clicked(int line);
    Action back();
    Action key_pressed(const std::string& name);
    Action key_chosen(const std::string& name);
    Action typed(char32_t character);
    Action pointer(const Pointer& pointer);
    void step_value(int step);
    void go(Page page, int cursor = 0);
    void open_help();
    void move_cursor(int step);
    std::vector<Entry> main_entries() const;
    // Why an entry of the first page cannot be chosen here; empty when it can.
    std::string greyed_because(Entry entry) const;
    std::string* field_at_cursor();
    // What the wait for a joiner says under its code.
    std::string host_wait_line() const;

    Choices choices_;
    std::optional<Play> last_play_;
    Offer offer_;
    Play play_{};
    Page page_ = Page::main;
    int cursor_ = 0;
    std::string message_;
    std::string host_code_;
    std::uint16_t host_port_ = 0;
    std::string join_code_;
    std::string watch_path_; // typed on the watch page
    int watch_top_ = 0;      // the first recording in sight there
    std::optional<session::PaddleAction> choosing_;
    std::pair<Page, int> help_left_{Page::main, 0}; // the page and line the help came from
};

} // namespace klot::start
