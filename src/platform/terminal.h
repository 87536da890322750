#pragma once
// Whether a standard stream is a terminal.

#include <cstdio>

namespace tolvan::platform {

bool is_terminal(std::FILE* stream);

}  // namespace tolvan::platform
