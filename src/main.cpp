#include "cli/run.h"

int main(int argc, char** argv, char** envp) {
  return tolvan::cli::run(argc, argv, envp);
}
