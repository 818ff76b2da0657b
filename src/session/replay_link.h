#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace klot::session {

// A short recording carried whole in a link's fragment, for a page to play:
//   replay=<base64url, no padding>
// of the bytes: the format's version (1), the recording's length and its CRC-32 (each 4 bytes,
// least significant first), then the recording as a raw deflate stream.
constexpr std::string_view REPLAY_FRAGMENT_PREFIX = "replay=";
constexpr int REPLAY_LINK_VERSION = 1;
// A fragment this long still fits where links are pasted; a longer recording is a file to share.
constexpr std::size_t MAX_REPLAY_FRAGMENT_CHARS = 8000;
// The most a link's recording may unpack to, whatever its length field says.
constexpr std::size_t MAX_REPLAY_RECORDING_BYTES = 256 * 1024;

// The text made of a recording, or of a fragment: one, or the line saying why there is none.
struct ReplayLink {
    std::string text;
    std::string error; // empty when text holds it
};

// The fragment (without '#') of a link that holds recording; too long a one is refused.
ReplayLink fragment_of_recording(std::string_view recording);

// The recording a link's fragment holds ('#' before it or not), checked strictly: the prefix,
// the length, every character, the version, the size, the deflate stream and the checksum.
ReplayLink recording_of_fragment(std::string_view fragment);

} // namespace klot::session
