#include "platform/program_start.h"

namespace tolvan::platform {

// POSIX hands over bytes already: the arguments and the environment are taken as they are,
// and the standard streams do no translation.
ProgramStart start_program(int argc, char** argv, char** envp) {
  ProgramStart start;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) start.arguments.emplace_back(argv[i]);
  for (char** e = envp; e != nullptr && *e != nullptr; ++e) start.environment.emplace_back(*e);
  return start;
}

}  // namespace tolvan::platform
