#pragma once

namespace klot::runtime {

// The program: reads the command line, starts up the machine and runs the game.
int run(int argc, char** argv);

} // namespace klot::runtime
