#pragma once
// What the program takes from the system when it starts, the same on every system: the
// command line and the environment as UTF-8 strings, and standard input, output and error
// as byte streams (a "\n" written is one byte, never a "\r\n").
//
// program_start_posix.cpp and program_start_win32.cpp implement it.

#include <string>
#include <vector>

namespace tolvan::platform {

struct ProgramStart {
  std::vector<std::string> arguments;    // argument 0 first
  std::vector<std::string> environment;  // "NAME=value" strings
};

// Called once, first thing in main, with main's own parameters.
ProgramStart start_program(int argc, char** argv, char** envp);

}  // namespace tolvan::platform
