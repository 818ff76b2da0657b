/*
 * Turns the command line's arguments into server options, or into a sentence saying what is wrong
 * with them, and holds the help text. The parser walks the arguments once from left to right,
 * writing into a result that starts with the default options, and stops at the first error or at a
 * request for help or the version. Nothing is printed or opened here.
 */
#include "server/server_command_line.h"

#include <charconv>

namespace klot::server {

namespace {

// The whole text must be a decimal number from 0 to 65535: "80x" stops before the end, "65536" is
// out of range, and "-1", "+80" and an empty text do not parse at all. When the number does not
// parse or is out of range, port keeps its earlier value.
bool read_port(std::string_view text, std::uint16_t& port) {
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, port);
    return failure == std::errc{} && stop == end && !text.empty();
}

// Shown as typed, but with every byte that is not printable as \xNN.
std::string quoted(std::string_view text) {
    constexpr std::string_view HEX = "0123456789abcdef";
    std::string out = "'";
    for (const char c : text) {
        // Without the cast, a byte from 0x80 up could be negative where char is signed, and would
        // then index HEX wrongly.
        const auto byte = static_cast<unsigned char>(c);
        // A newline comes out as \x0a. The backslash is escaped as well, so a typed \x0a shows as
        // \x5cx0a and cannot be mistaken for a real newline.
        if (byte < 0x20 || byte >= 0x7f || c == '\\') {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out + "'";
}

} // namespace

std::variant<ServerCommandLine, std::string>
parse_server_command_line(std::span<const std::string_view> arguments) {
    ServerCommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            // Returning at once means that later arguments are not looked at, though an error
            // before this one has already been reported.
            line.request = ServerRequest::help;
            return line;
        }
        if (argument == "--version") {
            line.request = ServerRequest::version;
            return line;
        }
        if (argument == "--always-relay") {
            line.options.always_relay = true;
            continue;
        }
        if (argument != "--port" && argument != "--bind" && argument != "--ws-port") {
            return "unrecognized option " + quoted(argument);
        }
        if (i + 1 == arguments.size()) {
            return "option " + quoted(argument) + " requires an argument";
        }
        // The next argument is the value whatever it looks like, so "--port --bind" complains of
        // an invalid value '--bind'. When an option is repeated, the last value stands.
        const std::string_view value = arguments[++i];
        if (argument == "--port" && !read_port(value, line.options.port)) {
            return "invalid value " + quoted(value) +
                   " for option '--port' (a port number; 0 picks a free one)";
        }
        if (argument == "--bind") {
            // The address is stored as typed, with no check of its form here.
            line.options.bind = value;
        }
        if (argument == "--ws-port") {
            std::uint16_t port = 0;
            if (value == "off") {
                // An empty web_port means no WebSocket side, which differs from 0, a request for a
                // free port.
                line.options.web_port.reset();
            } else if (read_port(value, port)) {
                line.options.web_port = port;
            } else {
                return "invalid value " + quoted(value) +
                       " for option '--ws-port' (a port number, 0 for a free one, or 'off')";
            }
        }
    }
    return line;
}

// The defaults and limits are written out by hand, so a change to the port constants or to Limits,
// such as its 600-second code lifetime or six tries a minute, must be repeated in this text.
std::string server_usage_text() {
    return "Usage: klot-server [OPTION]...\n"
           "Pair the players of Z U B I - K L O T matches by code, help them open a direct path\n"
           "through their routers, and carry their matches when none opens.\n\n"
           "  --port N          listen on UDP port N (default 27316; 0 picks a free one)\n"
           "  --ws-port N       take browsers' WebSocket connections on TCP port N (default\n"
           "                    27317; 0 picks a free one; 'off': none)\n"
           "  --bind ADDRESS    listen on this IPv4 address only (default: all)\n"
           "  --always-relay    carry every match: players never learn each other's address\n"
           "  -h, --help        show this help and exit\n"
           "  --version         show the version and exit\n\n"
           "A host gets a code of seven letters, good once and for ten minutes; the joiner\n"
           "needs only the code. Each IP address may ask six times a minute and take part in\n"
           "four matches at once; the server carries at most 64 kB a second for a match, and\n"
           "only well-formed messages of the match protocol. A match with a browser on either\n"
           "side is carried from the start. The WebSocket port speaks plain ws://; put a\n"
           "reverse proxy in front of it for wss://.\n\n"
           "Exit status: 0 after SIGINT, SIGTERM or SIGHUP, 2 for a bad command line,\n"
           "12 when a port cannot be opened.\n";
}

} // namespace klot::server
