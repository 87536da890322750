// Prints every option the DOS command line knows, one a line: the switch texts of the
// component type table, then "/err". The man page and the completion tests compare their
// own lists with this one, so that an option added to the table cannot go undocumented.

#include <iostream>

#include "image/component_types.h"

int main() {
  for (const tolvan::image::ComponentType& type : tolvan::image::component_types()) {
    if (!type.switch_text.empty()) std::cout << type.switch_text << '\n';
  }
  std::cout << "/err\n";
  return 0;
}
