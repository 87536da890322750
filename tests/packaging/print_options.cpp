// Prints the options the command line knows, one a line, from the tables the program runs
// on: "dos" the switch texts of the component type table and "/err"; "modern" the names of
// the modern command table; "flags" the flags of its commands (and their short forms) and
// those every command takes; no argument all of them.
// The man page and completion tests compare their own lists with these, so that an option
// added to a table cannot go undocumented.

#include <iostream>
#include <set>
#include <string_view>

#include "cli/modern_commands.h"
#include "image/component_types.h"

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what.empty() || what == "dos") {
    for (const tolvan::image::ComponentType& type : tolvan::image::component_types()) {
      if (!type.switch_text.empty()) std::cout << type.switch_text << '\n';
    }
    std::cout << "/err\n";
  }
  if (what.empty() || what == "modern") {
    for (const tolvan::cli::ModernCommand* row : tolvan::cli::modern_commands()) {
      const tolvan::cli::ModernCommand& command = *row;
      std::cout << command.name << '\n';
    }
  }
  if (what.empty() || what == "flags") {
    std::set<std::string_view> printed;  // a flag such as --json belongs to several commands
    const auto print = [&](const tolvan::cli::FlagSpec& flag) {
      for (const std::string_view name : {flag.name, flag.alias}) {
        if (!name.empty() && printed.insert(name).second) std::cout << name << '\n';
      }
    };
    for (const tolvan::cli::ModernCommand* row : tolvan::cli::modern_commands()) {
      for (const tolvan::cli::FlagSpec& flag : row->flags) print(flag);
    }
    for (const tolvan::cli::FlagSpec& flag : tolvan::cli::common_flags()) print(flag);
  }
  return 0;
}
