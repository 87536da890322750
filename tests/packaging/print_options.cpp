// Prints every option the command line knows, one a line: the switch texts of the
// component type table and "/err" (the DOS interface), then the names and flags of the
// modern command table. The man page and the completion tests compare their own lists with
// this one, so that an option added to a table cannot go undocumented.

#include <iostream>
#include <set>
#include <string_view>

#include "cli/modern_commands.h"
#include "image/component_types.h"

int main() {
  for (const tolvan::image::ComponentType& type : tolvan::image::component_types()) {
    if (!type.switch_text.empty()) std::cout << type.switch_text << '\n';
  }
  std::cout << "/err\n";

  std::set<std::string_view> printed;  // a flag such as --json belongs to several commands
  for (const tolvan::cli::ModernCommand& command : tolvan::cli::modern_commands()) {
    if (printed.insert(command.name).second) std::cout << command.name << '\n';
    for (const tolvan::cli::FlagSpec& flag : command.flags) {
      if (printed.insert(flag.name).second) std::cout << flag.name << '\n';
    }
  }
  return 0;
}
