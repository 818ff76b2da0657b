#pragma once

namespace klot::server {

// The whole of klot-server: its command line read, the server run until a quit signal, its
// exit status returned.
int run_server(int argc, char** argv);

} // namespace klot::server
