#pragma once
// "/D": the component table of the image, the space report, the boot-block VGA line and
// the micro-code table.

#include "components/run_context.h"

namespace tolvan::components {

// Prints the whole "/D" output. Never changes the image.
Outcome display_image(RunContext& ctx);

}  // namespace tolvan::components
