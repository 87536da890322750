#pragma once
// A component option followed by "release" or "extract": delete the member from the chain,
// or decode it back into a file.

#include <cstdint>
#include <string>

#include "components/run_context.h"

namespace tolvan::components {

Outcome release_or_extract(RunContext& ctx, const Command& command, bool release);

// The same two operations on a member chosen beforehand (the modern interface names it;
// nothing is asked): the member at `member_offset` of the chain, worked on as `command`'s
// option would (its code decides the messages, the ISA offset word and the BMP of a logo).
// The extract writes the file `path`, and names it `name` in its messages.
Outcome release_chosen(RunContext& ctx, const Command& command, std::uint32_t member_offset);
Outcome extract_chosen(RunContext& ctx, const Command& command, std::uint32_t member_offset,
                       const std::string& name, const std::string& path);

}  // namespace tolvan::components
