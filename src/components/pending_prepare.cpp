// Placeholder until the operation is built: the command ends the run.
#include "components/prepare_component.h"
#include "components/not_available.h"

namespace tolvan::components {

Outcome prepare_component(RunContext& ctx, Command&) { return not_available(ctx); }

}  // namespace tolvan::components
