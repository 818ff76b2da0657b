#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "server/match_server.h"

namespace klot::server {

constexpr int SERVER_USAGE_EXIT_STATUS = 2;
// The port could not be opened.
constexpr int SERVER_PORT_EXIT_STATUS = 12;

enum class ServerRequest { serve, help, version };

struct ServerCommandLine {
    ServerRequest request = ServerRequest::serve;
    ServerOptions options;
};

// The command line read; the line that refuses it, without the program name.
std::variant<ServerCommandLine, std::string>
parse_server_command_line(std::span<const std::string_view> arguments);

std::string server_usage_text();

} // namespace klot::server
