/*
 * Works out which recordings fit the rows and how far the list must scroll; top_showing tries each
 * top through list_window, so both count the rows alike.
 */
#include "backends/start/watch_list.h"

#include <algorithm>

namespace klot::start {

ListWindow list_window(int top, int count) {
    if (count <= WATCH_ROWS) {
        return {0, count, false, false};
    }
    const bool above = top > 0;
    const int rows = WATCH_ROWS - (above ? 1 : 0);
    if (top + rows >= count) {
        return {top, count - top, above, false};
    }
    return {top, rows - 1, above, true};
}

int top_showing(int top, int shown, int count) {
    if (shown < top) {
        return shown;
    }
    // From top 0 of 40, recording 16 needs top 2: at top 1 the line above takes a row, and 15 is
    // still the last shown.
    while (top < count) {
        const ListWindow window = list_window(top, count);
        if (shown < window.first + window.count) {
            break;
        }
        ++top;
    }
    return std::max(top, 0);
}

} // namespace klot::start
