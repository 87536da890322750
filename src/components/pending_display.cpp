// Placeholder until the operation is built: the command ends the run.
#include "components/listing.h"
#include "components/not_available.h"

namespace tolvan::components {

Outcome display_image(RunContext& ctx) { return not_available(ctx); }

}  // namespace tolvan::components
