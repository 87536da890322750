#include <unistd.h>

#include "platform/terminal.h"

namespace tolvan::platform {

bool is_terminal(std::FILE* stream) {
  return ::isatty(::fileno(stream)) != 0;
}

}  // namespace tolvan::platform
