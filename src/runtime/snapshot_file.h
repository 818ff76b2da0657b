#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/snapshot.h"

namespace klot::runtime {

// A snapshot file: a few text lines that say what it is, then the snapshot's bytes.
//   klot-snapshot V          the format and its version
//   klot VERSION             the klot that wrote it; only that one reads it
//   clock HH:MM:SS.CC        the time of day that seeded the run (- when none was read)
//   frame N                  the frames begun
//   size N                   the bytes of the body
//   checksum HHHHHHHHHHHHHHHH  a 64-bit FNV-1a hash of the body, in hex
//   (an empty line, then the body)
constexpr std::string_view SNAPSHOT_MARK = "klot-snapshot";
constexpr int SNAPSHOT_VERSION = 1;

// The file's bytes for a snapshot of a headless run.
std::string snapshot_file_text(const Snapshot& snapshot);

// The snapshot a file holds, or the one line that says why it is refused: cut short,
// corrupted, not a snapshot, of a newer format or of another klot.
std::variant<Snapshot, std::string> read_snapshot_file(const std::string& path);
// The same for a file's bytes, named file_name in the line.
std::variant<Snapshot, std::string> parse_snapshot(std::string_view bytes,
                                                   const std::string& file_name);

} // namespace klot::runtime
