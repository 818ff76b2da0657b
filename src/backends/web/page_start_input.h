#pragma once
// What the page's start screen reads and keeps, in plain C++ so that the native tests cover
// it: keys as the screen's events, the page's entries, the way to play chosen.

#include <array>
#include <optional>
#include <string>

#include "backends/start/start_screen.h"
#include "backends/window_module.h"
#include "platform/pc_keys.h"

namespace klot::backends {

// A key of the page's keyboard as the start screen reads it: by its name.
start::Event start_event_of_key(const platform::KeyPress& press);
// The character a key of the page's keyboard types into the screen's fields, for a key named
// by a printable character ("a", "7", "+"); the page has no text input of its own.
std::optional<start::Typed> typed_of_key(const platform::KeyPress& press);

// What the page's first page offers: no way out of a page and no keys of one's choice, which
// the page does not keep; online through the match server named ("host:port"), greyed with
// the reason when none is; the request's kept matches to watch, and files opened with the
// browser's chooser.
start::Offer page_offer(const StartRequest& request, const std::string& server = {});

// A way to play in three numbers, as the page keeps it from one run to the next: the kind
// (0 none, 1 two players, 2 against the computer), whether the computer plays left, its level.
using PlayNumbers = std::array<int, 3>;
PlayNumbers numbers_of_play(const start::Play& play);
// Nothing for numbers that name no way the page plays.
std::optional<start::Play> play_of_numbers(const PlayNumbers& numbers);

// What the start screen remembers after the match last played: the computer's side and level
// when it was against the computer, and that entry as the one last taken.
start::Choices choices_after(const std::optional<start::Play>& last_play);

// The way to play (or the recording to watch) as the runtime asks it; false for one the page
// cannot start.
bool take_page_play(const start::Play& play, StartRequest& request);

// The screen as it stands, for the page's tests and tools: its page, lines and cursor.
std::string start_screen_json(const start::StartScreen& screen);

} // namespace klot::backends
