#pragma once

#include <span>
#include <string_view>

namespace klot::start {

// A key, or keys, and what it does.
struct HelpLine {
    std::string_view keys;
    std::string_view does;
};

// Every key of a match, as the help page and the help over the game show them.
std::span<const HelpLine> help_lines();

// The column at which a help line's "does" starts.
constexpr int HELP_DOES_COLUMN = 22;

} // namespace klot::start
