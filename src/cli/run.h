#pragma once

namespace tolvan::cli {

// The program's entry: reads the command line, carries out its commands on the image and
// returns the exit status.
int run(int argc, char** argv, char** envp);

}  // namespace tolvan::cli
