// The start screen's list of recordings to watch, which scrolls when they do not fit its rows.
#include <algorithm>
#include <string>

#include "backends/start/start_screen.h"
#include "services/text_output.h"
#include "session/script.h"

namespace klot::start {

namespace {

// Keeps the cursor, which is a line of the page, in step with the recording selected while the
// list scrolls. What is in sight follows from watch_top_ through watch_window, and the lines, the
// cursor arithmetic and the clicks all count from that window. Paging and clicks on a line of more
// go through watch_select, the one place here that moves the cursor and watch_top_. Choosing a
// recording fills play_ and answers Action::start; open_chosen then tries it and leaves the reason
// in message_.
constexpr int PATH_LINE = 0; // the typed path; the recordings in sight follow it

std::string more_line(bool above, int more) {
    return std::string{above ? "^ " : "v "} + std::to_string(more) + " more " +
           (above ? "above" : "below");
}

// A line of more: text in the ink of what cannot be chosen.
Line more(bool above, int count) {
    return {more_line(above, count), false, false, {}};
}

// A reason as one row shows it: its first line, the program's name left off, every byte that
// is not printable ASCII escaped, and when too long its end, which says what is wrong.
std::string one_row(std::string_view reason) {
    constexpr std::string_view OWN = "klot: ";
    constexpr std::string_view CUT = "...";
    reason = reason.substr(0, reason.find('\n'));
    if (reason.starts_with(OWN)) {
        reason.remove_prefix(OWN.size());
    }
    // Escaped before it is measured, as an escape can take more columns than the byte it stands
    // for.
    const std::string row = session::escaped(reason);
    const auto columns = static_cast<std::size_t>(services::TEXT_COLUMNS);
    // A row 10 bytes too long loses its first 13, and the three dots bring it back to exactly the
    // width.
    return row.size() <= columns ? row
                                 : std::string{CUT} + row.substr(row.size() - columns + CUT.size());
}

} // namespace

void StartScreen::refuse_watching(std::string_view reason) {
    message_ = one_row(reason);
}

bool StartScreen::open_chosen(const std::function<std::string(const std::string& path)>& open) {
    const auto* recording = std::get_if<WatchRecording>(&play_);
    if (recording == nullptr || !open) {
        return true;
    }
    const std::string problem = open(recording->path);
    // Runs on success too: the empty reason then replaces what an earlier refusal left in
    // message_.
    refuse_watching(problem);
    return problem.empty();
}

ListWindow StartScreen::watch_window() const {
    return list_window(watch_top_, static_cast<int>(offer_.recordings.size()));
}

// The order here (path, line above, recordings in sight, line below, "back") is what
// watch_selected, watch_select and watch_more_clicked count on; a line added here must be added
// there.
std::vector<Line> StartScreen::watch_lines() const {
    const ListWindow window = watch_window();
    const int count = static_cast<int>(offer_.recordings.size());
    std::vector<Line> shown{
        {offer_.opens_files ? std::string{"open a file"} : "open the file: " + watch_path_,
         true,
         true,
         {}}};
    if (window.above) {
        shown.push_back(more(true, window.first));
    }
    for (int i = window.first; i < window.first + window.count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // A recording beyond the end of the labels shows its path instead.
        shown.push_back({at < offer_.recording_labels.size() ? offer_.recording_labels[at]
                                                             : offer_.recordings[at].path,
                         true,
                         true,
                         {}});
    }
    if (window.below) {
        shown.push_back(more(false, count - window.first - window.count));
    }
    shown.push_back({"back", true, true, {}});
    return shown;
}

int StartScreen::watch_selected() const {
    if (cursor_ == PATH_LINE) {
        return -1;
    }
    const ListWindow window = watch_window();
    // With recordings 5 to 19 in sight and a line above them, cursor 4 gives 4 - 0 - 1 - 1 = 2, so
    // recording 7. The line below and "back" both fall past the window and give the number of
    // recordings.
    const int listed = cursor_ - PATH_LINE - 1 - (window.above ? 1 : 0);
    return listed < window.count ? window.first + listed
                                 : static_cast<int>(offer_.recordings.size());
}

void StartScreen::watch_select(int selected) {
    const int count = static_cast<int>(offer_.recordings.size());
    selected = std::clamp(selected, -1, count);
    message_.clear();
    if (selected < 0) {
        cursor_ = PATH_LINE;
        return;
    }
    // Comes before the scrolling, so that with no recordings, where 0 is also the count, the
    // cursor lands on "back" and top_showing is asked about real recordings alone.
    if (selected == count) {
        cursor_ = static_cast<int>(watch_lines().size()) - 1;
        return;
    }
    watch_top_ = top_showing(watch_top_, selected, count);
    // Asked for after the scroll, which may have brought in the line above and so pushed the
    // recordings down a row.
    const ListWindow window = watch_window();
    cursor_ = PATH_LINE + 1 + (window.above ? 1 : 0) + selected - window.first;
}

void StartScreen::watch_page(int step) {
    const int count = static_cast<int>(offer_.recordings.size());
    if (page_ != Page::watch || count == 0) {
        return;
    }
    // Paging stays among the recordings: of 20, a page down from 10 reaches for 25 and stops at
    // 19, and from the path (-1) it goes to 14.
    watch_select(std::clamp(watch_selected() + step * WATCH_PAGE, 0, count - 1));
}

bool StartScreen::watch_more_clicked(int line) {
    if (page_ != Page::watch) {
        return false;
    }
    // A screen further: the recordings that come into sight are all new ones.
    const ListWindow window = watch_window();
    const int last = static_cast<int>(offer_.recordings.size()) - 1;
    if (window.above && line == PATH_LINE + 1) {
        watch_select(std::max(window.first - WATCH_PAGE, 0));
        return true;
    }
    if (window.below && line == PATH_LINE + 1 + (window.above ? 1 : 0) + window.count) {
        // With 5 to 19 of 100 in sight this selects 34, and top_showing then scrolls just far
        // enough to show 20 to 34.
        watch_select(std::min(window.first + window.count - 1 + WATCH_PAGE, last));
        return true;
    }
    return false;
}

Action StartScreen::choose_on_watch() {
    const int selected = watch_selected();
    if (selected < 0) {
        // Comes before the test for an empty path, since a host that opens files its own way needs
        // none typed.
        if (offer_.opens_files) {
            return Action::open_file;
        }
        if (watch_path_.empty()) {
            message_ = "type the path of a recording, then Enter";
            return Action::none;
        }
        play_ = WatchRecording{watch_path_};
        return Action::start;
    }
    if (selected < static_cast<int>(offer_.recordings.size())) {
        play_ = offer_.recordings[static_cast<std::size_t>(selected)];
        return Action::start;
    }
    return back();
}

} // namespace klot::start
