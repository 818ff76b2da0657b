/*
 * Hands the process's arguments to run_server and returns its status.
 */
#include "server/server_run.h"

int main(int argc, char** argv) {
    return klot::server::run_server(argc, argv);
}
