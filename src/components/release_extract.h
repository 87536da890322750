#pragma once
// A component option followed by "release" or "extract": delete the member from the chain,
// or decode it back into a file.

#include "components/run_context.h"

namespace tolvan::components {

Outcome release_or_extract(RunContext& ctx, const Command& command, bool release);

}  // namespace tolvan::components
