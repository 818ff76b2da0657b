#pragma once
// The part of a long list of recordings the watch page shows: as many as its rows hold, with
// a line saying how many more there are above and below when some are out of sight.

#include <cstddef>

namespace klot::start {

// The rows the list takes between the path to type and "back", its lines of more included.
constexpr int WATCH_ROWS = 17;
// The recordings PageUp and PageDown move over: those a screen shows between its two lines of
// more.
constexpr int WATCH_PAGE = WATCH_ROWS - 2;

struct ListWindow {
    int first = 0;      // the first recording shown
    int count = 0;      // how many are shown
    bool above = false; // a line of more above them
    bool below = false; // and one below
};

// What shows of count recordings when the first in sight is top.
ListWindow list_window(int top, int count);

// The first in sight, moved as little as it takes to bring recording shown into sight.
int top_showing(int top, int shown, int count);

} // namespace klot::start
