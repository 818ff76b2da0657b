#pragma once

#include <string>
#include <vector>

namespace klot::testing {

// What a file the program writes must be after a run: gone, or whole in its own format.
enum class FileCheck { absent, state_json, png, recording };

// Empty when the file at path is as check asks; else what is wrong with it.
std::string check_file(const std::string& path, FileCheck check);

// Whether text is one whole JSON value (and nothing after it but blanks).
bool is_whole_json(const std::string& text);

// The names in a folder, sorted.
std::vector<std::string> folder_entries(const std::string& folder);

// The raw value of a field of a state file, as written: "190", "[27]"; "(missing)" if absent.
std::string json_field(const std::string& json, const std::string& name);

} // namespace klot::testing
