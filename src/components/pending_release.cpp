// Placeholder until the operation is built: the command ends the run.
#include "components/release_extract.h"
#include "components/not_available.h"

namespace tolvan::components {

Outcome release_or_extract(RunContext& ctx, const Command&, bool) { return not_available(ctx); }

}  // namespace tolvan::components
