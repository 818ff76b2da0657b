// A link's fragment decoded from arbitrary text: no crash, nothing past the limits accepted,
// and every recording accepted makes a link that gives the same recording back. With the
// first byte odd, the rest is a raw deflate stream: our reader must agree with zlib's on it,
// and a link made of it under a true header must give what zlib unpacked.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include <zlib.h>

#include "files/inflate.h"
#include "session/replay_link.h"

namespace {

using namespace klot::session;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// What zlib unpacks of a whole raw stream with nothing after it; false when it refuses.
bool zlib_inflate(std::span<const std::uint8_t> data, std::size_t limit, std::string& out) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        std::abort();
    }
    out.assign(limit + 1, '\0');
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0 && out.size() <= limit;
    inflateEnd(&stream);
    return whole;
}

std::string base64url(std::string_view bytes) {
    constexpr std::string_view LETTERS =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char byte : bytes) {
        bits = bits << 8 | static_cast<std::uint8_t>(byte);
        for (count += 8; count >= 6; count -= 6) {
            text += LETTERS[(bits >> (count - 6)) & 63];
        }
    }
    if (count > 0) {
        text += LETTERS[(bits << (6 - count)) & 63];
    }
    return text;
}

void put_u32(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>(value >> shift));
    }
}

void check_fragment(std::string_view fragment) {
    const ReplayLink decoded = recording_of_fragment(fragment);
    if (!decoded.error.empty()) {
        check(decoded.text.empty() && decoded.error.find('\n') == std::string::npos);
        return;
    }
    check(decoded.text.size() <= MAX_REPLAY_RECORDING_BYTES &&
          fragment.size() <= MAX_REPLAY_FRAGMENT_CHARS + 1);
    const ReplayLink link = fragment_of_recording(decoded.text);
    if (!link.error.empty()) {
        return; // zlib may pack it less tightly than whatever wrote the link
    }
    const ReplayLink again = recording_of_fragment(link.text);
    check(again.error.empty() && again.text == decoded.text);
}

void check_stream(std::span<const std::uint8_t> stream) {
    std::string by_zlib;
    const bool zlib_took = zlib_inflate(stream, MAX_REPLAY_RECORDING_BYTES, by_zlib);
    const klot::files::Inflated ours = klot::files::inflate_raw(stream, MAX_REPLAY_RECORDING_BYTES);
    check(ours.bytes.size() <= MAX_REPLAY_RECORDING_BYTES);
    if (zlib_took && !ours.error.empty()) {
        // zlib ignores the last byte's padding bits; ours refuses them set, so that a changed
        // link never passes for the one it was made from.
        check(ours.error == "data after its end");
        return;
    }
    check(zlib_took == ours.error.empty());
    if (!zlib_took) {
        return;
    }
    check(ours.bytes == by_zlib);
    std::string payload(1, static_cast<char>(REPLAY_LINK_VERSION));
    put_u32(payload, static_cast<std::uint32_t>(by_zlib.size()));
    put_u32(payload,
            static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(by_zlib.data()),
                                             static_cast<uInt>(by_zlib.size()))));
    payload.append(reinterpret_cast<const char*>(stream.data()), stream.size());
    const std::string fragment = std::string{REPLAY_FRAGMENT_PREFIX} + base64url(payload);
    const ReplayLink link = recording_of_fragment(fragment);
    if (fragment.size() <= MAX_REPLAY_FRAGMENT_CHARS) {
        check(link.error.empty() && link.text == by_zlib);
    } else {
        check(!link.error.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 1) != 0) {
        check_stream(std::span<const std::uint8_t>(data + 1, size - 1));
    } else {
        check_fragment(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    }
    return 0;
}
