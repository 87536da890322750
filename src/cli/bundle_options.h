#pragma once
// "--unpack IMAGE DIR" and "--repack IMAGE DIR [--output OUT]" on the command line.

#include <optional>
#include <string>
#include <vector>

namespace tolvan::cli {

// The exit status when `args` ([0] the program) is an unpack or repack command line
// (2 when its operands are wrong); nothing for any other command line.
std::optional<int> run_bundle_command(const std::vector<std::string>& args);

}  // namespace tolvan::cli
