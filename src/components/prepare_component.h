#pragma once
// The first half of every add command: check and convert the component file (or the
// type's default source), make the member, and hand it to the add walk; for "/btvga" check
// the ROM and write it into the boot block.

#include "components/run_context.h"

namespace tolvan::components {

// `command.operand` is the component file, or absent for a type's default source. For
// "/isa" the ISA address read from `command.next_argument` is left in `command.isa_address`.
Outcome prepare_component(RunContext& ctx, Command& command);

}  // namespace tolvan::components
