/*
 * Hands the arguments and environment from start_program to cli::run as null-terminated pointer
 * arrays.
 */
#include <vector>

#include "cli/run.h"
#include "platform/program_start.h"

int main(int argc, char** argv, char** envp) {
  tolvan::platform::ProgramStart start = tolvan::platform::start_program(argc, argv, envp);
  std::vector<char*> arguments;
  // These pointers refer to strings owned by `start`, which must stay unchanged until run returns.
  for (auto& a : start.arguments) arguments.push_back(a.data());
  arguments.push_back(nullptr);
  std::vector<char*> environment;
  for (auto& e : start.environment) environment.push_back(e.data());
  environment.push_back(nullptr);
  return tolvan::cli::run(static_cast<int>(arguments.size() - 1), arguments.data(),
                          environment.data());
}
