#pragma once
#include "components/run_context.h"

namespace tolvan::components {

// For commands whose operation this build does not have yet: one line, the run ends.
inline Outcome not_available(RunContext& ctx) {
  ctx.console.highlighted("This command is not available in this build.");
  return Outcome::end;
}

}  // namespace tolvan::components
