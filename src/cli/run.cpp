#include "cli/run.h"

namespace tolvan::cli {

int run(int, char**, char**) { return 0; }

}  // namespace tolvan::cli
