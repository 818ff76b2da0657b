/*
 * Hands the command line to klot::runtime::run and returns its result as the exit status.
 */
#include "runtime/entry.h"

int main(int argc, char** argv) {
    return klot::runtime::run(argc, argv);
}
